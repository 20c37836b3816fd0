import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Queue;
import java.util.Set;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CyclicBarrier;
import javax.imageio.ImageIO;
import kaldo.zqm.dvtp.plugin.filter.barcode.OrvantJNI;

/**
 * The reader plug-in as a Java host uses it, in a real JVM, on page files written here with
 * symbols made by zint and qrencode.
 *
 * <pre>
 * java OrvantTest pages WORKDIR CLASSPATH LIBDIR   real pages through the real component
 * java OrvantTest component WORKDIR SCRIPTFILE     the plug-in beside a scripted component
 * java OrvantTest threads WORKDIR                   reads on several Java threads at once
 * </pre>
 * Exits non-zero when any check fails; every group reports its failures.
 */
public final class OrvantTest {
    private static final int[] ALL_CODES = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    private static int failures = 0;
    private static String group = "";

    private OrvantTest() {}

    public static void main(String[] args) throws Exception {
        Path work = Paths.get(args[1]);
        Files.createDirectories(work);
        if (args[0].equals("pages")) {
            pageTests(work, args[2], args[3]);
        } else if (args[0].equals("component")) {
            componentTests(work, Paths.get(args[2]));
        } else if (args[0].equals("threads")) {
            concurrentReads(work);
        } else {
            throw new IllegalArgumentException("unknown mode " + args[0]);
        }
        System.out.println(failures == 0 ? "all checks passed" : failures + " checks failed");
        System.exit(failures == 0 ? 0 : 1);
    }

    // ---- checks ----

    private static synchronized void check(boolean ok, String what) {
        if (!ok) {
            failures++;
            System.out.println("FAIL [" + group + "] " + what);
        }
    }

    private static void checkEquals(Object expected, Object actual, String what) {
        check(expected == null ? actual == null : expected.equals(actual),
                what + ": expected <" + expected + "> got <" + actual + ">");
    }

    // ---- page files ----

    private static byte[] run(List<String> command) throws IOException, InterruptedException {
        Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
        byte[] out;
        try (InputStream in = p.getInputStream()) {
            out = in.readAllBytes();
        }
        int rc = p.waitFor();
        if (rc != 0) {
            throw new IOException(command + " failed (" + rc + "): " + new String(out));
        }
        return out;
    }

    /** A qrencode symbol from the bytes of a file; extra options such as "-k" or "-8". */
    private static BufferedImage qrencode(Path work, byte[] data, String... options)
            throws Exception {
        Path input = Files.createTempFile(work, "data", ".bin");
        Path png = Files.createTempFile(work, "qr", ".png");
        Files.write(input, data);
        List<String> command = new ArrayList<>(Arrays.asList("qrencode", "-s", "6", "-m", "0",
                "-r", input.toString(), "-o", png.toString()));
        command.addAll(Arrays.asList(options));
        run(command);
        return ImageIO.read(png.toFile());
    }

    /** A zint symbol (type 20 Code 128, 71 Data Matrix, ...). */
    private static BufferedImage zint(Path work, int type, String data) throws Exception {
        return zint(work, type, data, 3);
    }

    /** The same at another scale (1: modules of 2 pixels). */
    private static BufferedImage zint(Path work, int type, String data, int scale)
            throws Exception {
        Path png = Files.createTempFile(work, "zint", ".png");
        run(Arrays.asList("zint", "-b", Integer.toString(type), "--scale=" + scale, "--notext",
                "-o", png.toString(), "-d", data));
        return ImageIO.read(png.toFile());
    }

    /** A white grey page holding the symbols, each at its (x, y), written as PNG. */
    private static Path page(Path work, String name, Object... symbolsAndPlaces)
            throws IOException {
        return sizedPage(work, name, 1100, 850, symbolsAndPlaces);
    }

    /** The same on a page of the given size. */
    private static Path sizedPage(Path work, String name, int width, int height,
            Object... symbolsAndPlaces) throws IOException {
        BufferedImage page = new BufferedImage(width, height, BufferedImage.TYPE_BYTE_GRAY);
        Graphics2D g = page.createGraphics();
        g.setColor(java.awt.Color.WHITE);
        g.fillRect(0, 0, page.getWidth(), page.getHeight());
        g.setRenderingHint(RenderingHints.KEY_INTERPOLATION,
                RenderingHints.VALUE_INTERPOLATION_NEAREST_NEIGHBOR);
        for (int i = 0; i < symbolsAndPlaces.length; i += 3) {
            g.drawImage((BufferedImage) symbolsAndPlaces[i], (Integer) symbolsAndPlaces[i + 1],
                    (Integer) symbolsAndPlaces[i + 2], null);
        }
        g.dispose();
        Path file = work.resolve(name);
        ImageIO.write(page, "png", file.toFile());
        return file;
    }

    // ---- reading ----

    /** Every result of the last read: getNext's nine strings and the text in `encoding`. */
    private static List<String[]> drain(String encoding) {
        List<String[]> results = new ArrayList<>();
        while (OrvantJNI.hasNext()) {
            String[] r = OrvantJNI.getNext();
            check(r != null && r.length == 9, "getNext returns nine strings while hasNext");
            if (r == null) {
                break;
            }
            String text = contents(encoding, r);
            String[] withText = Arrays.copyOf(r, 10);
            withText[9] = text;
            results.add(withText);
        }
        check(OrvantJNI.getNext() == null, "getNext at the end returns null");
        return results;
    }

    private static String contents(String encoding, String[] r) {
        return OrvantJNI.getContents(encoding, r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]);
    }

    private static Set<String> symbolsAndTexts(List<String[]> results) {
        Set<String> set = new HashSet<>();
        for (String[] r : results) {
            set.add(r[0] + ":" + r[9]);
        }
        return set;
    }

    /** Reads the page and returns the texts of its single symbol in each encoding. */
    private static String readOne(Path file, int code, String encoding) {
        int status = OrvantJNI.readSymbols(file.toString(), new int[] {code});
        check(status >= 0, file.getFileName() + " is read (status " + status + ")");
        List<String[]> results = drain(encoding);
        checkEquals(1, results.size(), file.getFileName() + ": symbols read");
        return results.isEmpty() ? null : results.get(0)[9];
    }

    // ---- the tests ----

    private static void pageTests(Path work, String classpath, String libraryDir)
            throws Exception {
        BufferedImage qr = qrencode(work, "PLUGIN-QR-1".getBytes(StandardCharsets.US_ASCII));
        BufferedImage code128 = zint(work, 20, "PLUGIN-128");
        BufferedImage dm = zint(work, 71, "PLUGIN-DM");
        // The QR near the top-left corner: its corner strings have leading zeros.
        Path three = page(work, "three.png", qr, 60, 50, code128, 100, 450, dm, 700, 150);
        Path blank = page(work, "blank.png");

        severalSymbols(three);
        cornerMatching(three);
        emptyAndFailedReads(three, blank, work);
        encodings(work);
        releaseThenReadAgain(three);
        paths(three, work);
        readPageProgram(three, classpath, libraryDir);
    }

    private static final Set<String> THREE = new HashSet<>(Arrays.asList(
            "10:PLUGIN-QR-1", "4:PLUGIN-128", "2:PLUGIN-DM"));

    private static void severalSymbols(Path three) {
        group = "several symbols";
        int status = OrvantJNI.readSymbols(three.toString(), ALL_CODES);
        check(status >= 0, "read succeeds, status " + status);
        List<String[]> results = drain("utf-8");
        checkEquals(THREE, symbolsAndTexts(results), "symbols and texts");
        for (String[] r : results) {
            for (int i = 1; i <= 8; i++) {
                check(r[i].matches("-?[0-9]{3,}"), "corner string '" + r[i] + "' has 3+ digits");
            }
        }
        check(!OrvantJNI.hasNext(), "hasNext is false after the last result");
        // Only the wanted symbologies are read.
        status = OrvantJNI.readSymbols(three.toString(), new int[] {OrvantJNI.CODE128});
        check(status >= 0, "Code 128 only: read succeeds");
        checkEquals(new HashSet<>(Arrays.asList("4:PLUGIN-128")), symbolsAndTexts(drain("ascii")),
                "Code 128 only");
        OrvantJNI.release();
    }

    private static void cornerMatching(Path three) {
        group = "getContents by corners";
        OrvantJNI.readSymbols(three.toString(), new int[] {OrvantJNI.QR});
        String[] r = OrvantJNI.getNext();
        check(r != null, "the QR symbol is read");
        if (r == null) {
            return;
        }
        checkEquals("PLUGIN-QR-1", contents("utf-8", r), "exact corner strings");
        // The same numbers without their padding (e.g. "12" where "012" was returned).
        String[] unpadded = r.clone();
        boolean anyPadded = false;
        for (int i = 1; i <= 8; i++) {
            unpadded[i] = Integer.toString(Integer.parseInt(r[i]));
            anyPadded |= !unpadded[i].equals(r[i]);
        }
        check(anyPadded, "a corner near the page's edge is zero-padded: " + Arrays.toString(r));
        checkEquals(null, contents("utf-8", unpadded), "unpadded corner strings");
        String[] shifted = r.clone();
        shifted[8] = String.format("%03d", Integer.parseInt(r[8]) + 1);
        checkEquals(null, contents("utf-8", shifted), "one corner off by one");
        checkEquals(null, OrvantJNI.getContents("utf-8", r[1], r[2], r[3], r[4], r[5], r[6], r[7],
                null), "a null corner");
        // getContents does not move the cursor.
        check(!OrvantJNI.hasNext(), "one result only");
        checkEquals("PLUGIN-QR-1", contents("ascii", r), "asked again");
        OrvantJNI.release();
    }

    private static void emptyAndFailedReads(Path three, Path blank, Path work) {
        group = "empty and failed reads";
        check(OrvantJNI.readSymbols(three.toString(), ALL_CODES) >= 0, "a page with symbols");
        // Without release: the next read's outcome alone decides what iterates.
        checkEquals(OrvantJNI.ERR_NONE_READ, OrvantJNI.readSymbols(blank.toString(), ALL_CODES),
                "page without symbols");
        check(!OrvantJNI.hasNext(), "nothing to iterate after an empty read");
        String missing = work.resolve("no-such-page.png").toString();
        checkEquals(OrvantJNI.ERR_INVALID_ARG, OrvantJNI.readSymbols(missing, new int[] {10, 11}),
                "code 11 refused before the file is touched");
        checkEquals(OrvantJNI.ERR_INVALID_ARG, OrvantJNI.readSymbols(missing, new int[] {0}),
                "code 0");
        checkEquals(OrvantJNI.ERR_FAILED, OrvantJNI.readSymbols(missing, ALL_CODES),
                "missing file");
        checkEquals(OrvantJNI.ERR_FAILED, OrvantJNI.readSymbols(null, ALL_CODES), "null path");
        checkEquals(OrvantJNI.ERR_FAILED, OrvantJNI.readSymbols(three.toString(), null),
                "null codes");
        checkEquals(OrvantJNI.ERR_FAILED, OrvantJNI.readSymbols(three.toString(), new int[0]),
                "no codes");
        check(!OrvantJNI.hasNext(), "nothing to iterate after failed reads");
        OrvantJNI.release();
    }

    private static void encodings(Path work) throws Exception {
        group = "encodings";
        String kanji = "日本語の文字列";
        byte[] sjis = kanji.getBytes(Charset.forName("Shift_JIS"));
        Path sjisPage = page(work, "sjis.png", qrencode(work, sjis, "-k"), 100, 100);
        checkEquals(kanji, readOne(sjisPage, OrvantJNI.QR, "shift_jis"), "Shift_JIS read as shift_jis");
        // Read as UTF-8 the bytes are handed over unchanged (and are not UTF-8).
        checkEquals(new String(sjis, StandardCharsets.UTF_8),
                readOne(sjisPage, OrvantJNI.QR, "utf-8"), "Shift_JIS read as utf-8");

        // Byte-mode texts in the other charsets; an empty QR text as well.
        Object[][] cases = {
            {"こんにちは、世界", "ISO-2022-JP", "iso-2022-jp"},
            {"Grüße, Ærø", "ISO-8859-1", "iso-8859-1"},
            {"plain ascii", "US-ASCII", "ascii"},
            {"utf-8: Größe €", "UTF-8", "utf-8"},
        };
        for (Object[] c : cases) {
            String text = (String) c[0];
            byte[] bytes = text.getBytes(Charset.forName((String) c[1]));
            Path file = page(work, "enc-" + c[2] + ".png", qrencode(work, bytes, "-8"), 120, 80);
            checkEquals(text, readOne(file, OrvantJNI.QR, (String) c[2]), "read as " + c[2]);
        }

        // Names are compared exactly: upper case is unknown.
        Path latin = work.resolve("enc-iso-8859-1.png");
        OrvantJNI.readSymbols(latin.toString(), new int[] {OrvantJNI.QR});
        String[] r = OrvantJNI.getNext();
        check(r != null, "the Latin-1 page is read");
        if (r != null) {
            for (String name : new String[] {"UTF-8", "Shift_JIS", "latin1", ""}) {
                checkEquals(null, contents(name, r), "encoding '" + name + "'");
            }
        }
        OrvantJNI.release();
    }

    private static void releaseThenReadAgain(Path three) {
        group = "release and read again";
        OrvantJNI.readSymbols(three.toString(), ALL_CODES);
        checkEquals(0, OrvantJNI.release(), "release returns 0");
        check(!OrvantJNI.hasNext(), "nothing to iterate after release");
        checkEquals(0, OrvantJNI.release(), "a second release");
        check(OrvantJNI.readSymbols(three.toString(), ALL_CODES) >= 0, "second read");
        checkEquals(THREE, symbolsAndTexts(drain("utf-8")), "second read's symbols");
        OrvantJNI.release();
    }

    private static void paths(Path three, Path work) throws IOException {
        group = "paths";
        Path unicode = work.resolve("päge-日本.png");
        Files.copy(three, unicode, StandardCopyOption.REPLACE_EXISTING);
        check(OrvantJNI.readSymbols(unicode.toString(), ALL_CODES) >= 0,
                "a path of non-ASCII characters (UTF-8 locale)");
        checkEquals(3, drain("utf-8").size(), "its symbols");
        // An unpaired surrogate has no form in the locale's character set: the call fails
        // instead of opening some other file.
        String broken = work.toString() + "/p\uD800ge.png";
        checkEquals(OrvantJNI.ERR_FAILED, OrvantJNI.readSymbols(broken, ALL_CODES),
                "unpaired surrogate");
        // A NUL would cut the path short and name another file.
        checkEquals(OrvantJNI.ERR_FAILED,
                OrvantJNI.readSymbols(three.toString() + "\u0000.txt", ALL_CODES), "embedded NUL");
        OrvantJNI.release();
    }

    private static void readPageProgram(Path three, String classpath, String libraryDir)
            throws Exception {
        group = "ReadPage";
        String java = Paths.get(System.getProperty("java.home"), "bin", "java").toString();
        List<String> base = Arrays.asList(java, "-cp", classpath,
                "-Djava.library.path=" + libraryDir, "ReadPage");
        Process p = new ProcessBuilder(concat(base, three.toString())).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        checkEquals(0, p.waitFor(), "exit status");
        String[] lines = out.strip().split("\n");
        checkEquals(3, lines.length, "one line per symbol in: " + out);
        for (String line : lines) {
            check(line.matches("\\S+ [0-9]+( \\(-?[0-9]{3,},-?[0-9]{3,}\\)){4} .*"),
                    "line form: " + line);
        }
        check(out.contains("QR 10 (") && out.contains(") PLUGIN-QR-1"), "the QR line");

        p = new ProcessBuilder(concat(base, "--encoding", "UTF-8", three.toString())).start();
        out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        checkEquals(2, p.waitFor(), "exit status with an unknown encoding");
        check(out.contains("encoding change - error end!\n"), "the message: " + out);
    }

    private static List<String> concat(List<String> base, String... more) {
        List<String> all = new ArrayList<>(base);
        all.addAll(Arrays.asList(more));
        return all;
    }

    /**
     * Four threads read fifty pages each, eight different pages in turns so that the threads
     * read different pages at once, and check every result of every read: each Java thread
     * has its own read and iteration. The main thread's read, left open meanwhile, is intact
     * afterwards.
     */
    private static void concurrentReads(Path work) throws Exception {
        group = "threads";
        final int pageCount = 8, threadCount = 4, readsPerThread = 50;
        final int[] codes = {OrvantJNI.CODE128, OrvantJNI.QR};
        final Path[] files = new Path[pageCount];
        final List<Set<String>> expected = new ArrayList<>();
        for (int i = 0; i < pageCount; i++) {
            String qrText = "THREAD-QR-" + i, codeText = "T128-" + i;
            BufferedImage qr = qrencode(work, qrText.getBytes(StandardCharsets.US_ASCII));
            BufferedImage code128 = zint(work, 20, codeText, 1);
            files[i] = sizedPage(work, "thread-" + i + ".png", 300, 320, qr, 30 + 10 * i, 20,
                    code128, 40, 190);
            expected.add(new HashSet<>(Arrays.asList("10:" + qrText, "4:" + codeText)));
        }
        check(OrvantJNI.readSymbols(files[0].toString(), codes) >= 0, "the main thread's read");

        final CyclicBarrier start = new CyclicBarrier(threadCount);
        final Queue<String> errors = new ConcurrentLinkedQueue<>();
        Thread[] threads = new Thread[threadCount];
        for (int t = 0; t < threadCount; t++) {
            final int thread = t;
            threads[t] = new Thread(() -> {
                try {
                    start.await();
                } catch (Exception e) {
                    errors.add("thread " + thread + ": " + e);
                    return;
                }
                for (int k = 0; k < readsPerThread; k++) {
                    int i = (thread * 2 + k) % pageCount;
                    String what = "thread " + thread + ", read " + k + ", page " + i;
                    int status = OrvantJNI.readSymbols(files[i].toString(), codes);
                    Set<String> got = new HashSet<>();
                    while (status >= 0 && OrvantJNI.hasNext()) {
                        String[] r = OrvantJNI.getNext();
                        got.add(r == null ? "null" : r[0] + ":" + contents("ascii", r));
                    }
                    if (status < 0 || !got.equals(expected.get(i))) {
                        errors.add(what + ": status " + status + ", read " + got);
                    }
                    OrvantJNI.release();
                }
            });
            threads[t].start();
        }
        for (Thread thread : threads) {
            thread.join();
        }
        checkEquals(0, errors.size(), "failed reads (the first: " + errors.peek() + ")");
        checkEquals(expected.get(0), symbolsAndTexts(drain("ascii")), "the main thread's results");
        OrvantJNI.release();
    }

    /**
     * The plug-in beside a scripted component whose script (one "key value" a line) is read
     * each time the component is loaded, that is on every read.
     */
    private static void componentTests(Path work, Path script) throws IOException {
        group = "component statuses";
        Path file = work.resolve("any-file.png");
        Files.write(file, new byte[] {1});
        // script, then the status readSymbols reports
        Object[][] cases = {
            {"bits 8", OrvantJNI.ERR_NONE_READ},     // a 6 x 4 grey page, read, nothing on it
            {"bits 1", OrvantJNI.ERR_NONE_READ},     // converted from 1 bit
            {"bits 24", OrvantJNI.ERR_NONE_READ},
            {"bits 2", OrvantJNI.ERR_UNSUPPORTED},   // depths the plug-in refuses
            {"bits 16", OrvantJNI.ERR_UNSUPPORTED},
            {"bits 32", OrvantJNI.ERR_UNSUPPORTED},
            {"pages 0", OrvantJNI.ERR_FAILED},
            {"propertyCode 99", OrvantJNI.ERR_UNSUPPORTED},
            {"propertyCode 5", OrvantJNI.ERR_NO_MEMORY},
            {"propertyCode 3", OrvantJNI.ERR_INVALID_ARG},
            {"toDibCode 8", OrvantJNI.ERR_FAILED},   // -5 inside, -1 to Java
            {"toDibCode 4", OrvantJNI.ERR_FAILED},   // -6 inside
            {"greyCode 2", OrvantJNI.ERR_FAILED},     // -9 inside
            {"greyCode -2", OrvantJNI.ERR_NO_MEMORY},
            {"tableEntries 16", OrvantJNI.ERR_FAILED},
        };
        for (Object[] c : cases) {
            Files.write(script, ((String) c[0] + "\n").getBytes(StandardCharsets.US_ASCII));
            checkEquals(c[1], OrvantJNI.readSymbols(file.toString(), ALL_CODES),
                    "component '" + c[0] + "'");
            check(!OrvantJNI.hasNext(), "nothing to iterate after '" + c[0] + "'");
        }
        OrvantJNI.release();
    }
}
