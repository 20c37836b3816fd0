import kaldo.zqm.dvtp.plugin.filter.barcode.OrvantJNI;

/**
 * Reads the barcodes of a page file through the reader plug-in and prints one line per symbol:
 * the symbology name and code, the four corners and the text.
 *
 * <pre>java -cp orvant.jar -Djava.library.path=DIR ReadPage [--encoding NAME] FILE</pre>
 *
 * Exit status 0 when symbols were read, 1 when none, 2 on a failure.
 */
public final class ReadPage {
    private static final String[] NAMES = {"?", "PDF417", "DataMatrix", "Code39", "Code128",
        "EAN-13", "EAN-8", "Codabar", "ITF", "Industrial2of5", "QR"};

    private ReadPage() {}

    public static void main(String[] args) {
        String encoding = "utf-8";
        String file = null;
        for (int i = 0; i < args.length; i++) {
            if (args[i].equals("--encoding") && i + 1 < args.length) {
                encoding = args[++i];
            } else if (file == null && !args[i].startsWith("--")) {
                file = args[i];
            } else {
                usage();
            }
        }
        if (file == null) {
            usage();
        }
        System.exit(read(file, encoding));
    }

    private static void usage() {
        System.err.println("Usage: ReadPage [--encoding NAME] FILE");
        System.err.println("NAME: utf-8 (default), ascii, iso-8859-1, shift_jis, iso-2022-jp");
        System.exit(2);
    }

    private static int read(String file, String encoding) {
        int[] codes = new int[10];
        for (int code = 1; code <= 10; code++) {
            codes[code - 1] = code;
        }
        int status = OrvantJNI.readSymbols(file, codes);
        try {
            if (status == OrvantJNI.ERR_NONE_READ) {
                return 1;
            }
            if (status < 0) {
                System.err.println("ReadPage: " + file + ": cannot be read (status " + status + ")");
                return 2;
            }
            int failures = 0;
            while (OrvantJNI.hasNext()) {
                String[] r = OrvantJNI.getNext();
                String text = OrvantJNI.getContents(encoding, r[1], r[2], r[3], r[4], r[5], r[6],
                        r[7], r[8]);
                if (text == null) {
                    failures++;
                    text = "";
                }
                System.out.println(name(r[0]) + " " + r[0] + " (" + r[1] + "," + r[2] + ") ("
                        + r[3] + "," + r[4] + ") (" + r[5] + "," + r[6] + ") (" + r[7] + ","
                        + r[8] + ") " + text);
            }
            if (failures > 0) {
                System.err.println("ReadPage: texts not converted with encoding '" + encoding + "'");
                return 2;
            }
            return 0;
        } finally {
            OrvantJNI.release();
        }
    }

    private static String name(String code) {
        try {
            int value = Integer.parseInt(code);
            return value >= 1 && value < NAMES.length ? NAMES[value] : "?";
        } catch (NumberFormatException e) {
            return "?";
        }
    }
}
