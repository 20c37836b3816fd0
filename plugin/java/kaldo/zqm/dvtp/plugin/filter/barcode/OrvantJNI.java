package kaldo.zqm.dvtp.plugin.filter.barcode;

/**
 * The barcode reader of one page file, through the native library libOrvant.so.
 *
 * <p>Each Java thread has its own read: several threads may read pages at the same time, and
 * hasNext, getNext, getContents and release answer for the last read of the thread that calls
 * them (a release frees that thread's results only; what a thread leaves unreleased is freed
 * when it ends). The calls of one read and its iteration belong on one thread:
 * <pre>
 *   int info = OrvantJNI.readSymbols("/path/page.png", new int[] {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
 *   if (info &gt;= 0) {
 *       while (OrvantJNI.hasNext()) {
 *           String[] r = OrvantJNI.getNext();  // symbology, x0, y0, x1, y1, x2, y2, x3, y3
 *           String text = OrvantJNI.getContents("utf-8", r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]);
 *       }
 *   }
 *   OrvantJNI.release();
 * </pre>
 *
 * <p>The read state belongs to the native thread that runs the Java thread; a virtual thread,
 * which may move between carrier threads from one call to the next, must not leave a read open
 * across a point where it can be unmounted.
 *
 * <p>The library is loaded from the path in the system property {@code orvant.library} when it
 * is set, else by name from {@code java.library.path}. The page-image component
 * {@code DPL/libQMBIMG.so} must lie beside it.
 */
public final class OrvantJNI {
    /** The symbology codes, as given to readSymbols and returned first by getNext. */
    public static final int PDF417 = 1, DATA_MATRIX = 2, CODE39 = 3, CODE128 = 4, EAN13 = 5,
            EAN8 = 6, CODABAR = 7, ITF = 8, INDUSTRIAL_2OF5 = 9, QR = 10;

    /** Statuses of readSymbols. */
    public static final int ERR_FAILED = -1, ERR_NO_MEMORY = -2, ERR_UNSUPPORTED = -3,
            ERR_INVALID_ARG = -4, ERR_NONE_READ = -8, ERR_STATUS_TWO = -9;

    static {
        String path = System.getProperty("orvant.library");
        if (path != null && !path.isEmpty()) {
            System.load(path);
        } else {
            System.loadLibrary("Orvant");
        }
    }

    private OrvantJNI() {}

    /**
     * Reads the symbols of the wanted codes (1..10) on the first page of the file.
     *
     * @return the page's horizontal resolution in dpi (0 when unknown) when at least one
     *     symbol was read; otherwise a negative status: -8 nothing read, -4 a code outside
     *     1..10 (before the file is touched), -3 an unsupported page, -2 out of memory, -1
     *     any other failure (null or empty arguments, a path with a character the file
     *     system's character set cannot hold, a missing or unreadable file).
     */
    public static native int readSymbols(String path, int[] codes);

    /** True while getNext has a result to return. */
    public static native boolean hasNext();

    /**
     * The next result: symbology, x0, y0, x1, y1, x2, y2, x3, y3 (corners with at least three
     * digits, as in "012" or "-005"); null at the end.
     */
    public static native String[] getNext();

    /**
     * The text of the first result with exactly these corner strings, its bytes read in the
     * named encoding ("utf-8", "ascii", "iso-8859-1", "shift_jis", "iso-2022-jp"; case matters).
     * Null when no result has these corners or the encoding is unknown.
     */
    public static native String getContents(String encoding, String x0, String y0, String x1,
            String y1, String x2, String y2, String x3, String y3);

    /** Frees the results of the last read; returns 0. */
    public static native int release();
}
