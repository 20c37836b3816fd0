// bcrread._native: the Python package's layer over page acquisition, the
// detector library's read and bcrread's output. It holds no reading logic of
// its own: pages, symbols, texts, JSON lines and failure reasons all come from
// the code bcrread runs. The interpreter lock is released while a page is
// acquired, converted or read.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bcr_types.h"
#include "imaging/acquire/PageAcquisition.h"
#include "plugin/TextConversion.h"
#include "python/native/GreyImage.h"
#include "tools/Options.h"
#include "tools/PageErrors.h"
#include "tools/Report.h"
#include "tools/SymbolReader.h"

namespace py = pybind11;

namespace {

// What one read asks for: the Python side builds it from its keywords.
struct ReadSettings {
    // Symbology codes, handed to ReadPage as given.
    std::vector<int32_t> codes;
    // This default asks for every option bit the library defines as "read all".
    uint32_t options = BCR_OPT_READ_ALL;
    bcrread::Rect rect;
    std::string encoding;  // empty: texts as read
};

// The outcome of opening a file or reading one of its pages. `stage` names
// the step that failed ("" when none did): "acquire" (file or page, with the
// component's code) or "read" (the detector library's status).
struct PageResult {
    std::string stage;
    // The acquisition status or the detector library's status, whichever matches stage.
    int32_t status = 0;
    // Set only when acquisition fails, from the acquisition's ComponentCode.
    int32_t code = 0;
    std::string reason;
    // Count fills this from CountPages. Read fills it from the acquisition's page count once a
    // page has been acquired.
    int32_t pages = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t dpi = 0;
    // This is true only when a path was given, the read did not fail, and writing the annotated
    // page did not succeed.
    bool annotateFailed = false;
    std::vector<bcrread::Symbol> symbols;
};

// The component stays loaded for the life of the process once a file has
// been read, with its cache of open files and its page buffers, as it does
// for the whole run of bcrread.
void HoldComponent() {
    // The function-local static is built once, on the first call from any thread, and is never
    // deleted, so the hold outlives every PageFile.
    static const bcr::ComponentHold* const hold = new bcr::ComponentHold();
    (void)hold;
}

// One page file, read page by page with one acquisition whose buffers serve
// every page. Calls on one object from several threads take turns.
class PageFile {
public:
    explicit PageFile(std::string path) : path_(std::move(path)) {}

    PageResult Count() {
        // The interpreter lock is released before mutex_ is taken, so a thread waiting for mutex_
        // never holds the lock. Destruction runs in reverse order, so the mutex is freed before
        // the lock is taken back.
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(mutex_);
        HoldComponent();
        PageResult result;
        // Only the page count is asked for here. A failure fills stage, status, code and reason.
        const int32_t status = acquisition_.CountPages(path_.c_str(), &result.pages);
        if (status != BCR_OK) FailAcquire(result, status);
        return result;
    }

    PageResult Read(int32_t page, const ReadSettings& settings, const std::string& annotatePath) {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(mutex_);
        HoldComponent();
        PageResult result;
        // Each call acquires one page into the same acquisition object and reports its resolution
        // through dpi.
        const int32_t status = acquisition_.Acquire(path_.c_str(), page, &result.dpi);
        if (status != BCR_OK) {
            FailAcquire(result, status);
            return result;
        }
        ReadAcquired(settings, annotatePath, result);
        // Finish runs after every successful Acquire, even when the read failed. Its own failure
        // is recorded only if nothing failed earlier, so the first failure is what the caller
        // sees.
        if (acquisition_.Finish() != BCR_OK && result.stage.empty()) {
            result.stage = "read";
            result.status = BCR_ERR_FAILED;
            result.reason = "page memory could not be released";
        }
        return result;
    }

private:
    // The component code and reason come from the acquisition's state right after the failed call,
    // before anything else can change it.
    void FailAcquire(PageResult& result, int32_t status) const {
        result.stage = "acquire";
        result.status = status;
        result.code = acquisition_.ComponentCode();
        result.reason = bcrread::AcquisitionReason(status, acquisition_, path_);
    }

    void ReadAcquired(const ReadSettings& settings, const std::string& annotatePath,
                      PageResult& result) {
        // Size and page count are recorded before reading, so they are reported even when the read
        // fails.
        result.width = acquisition_.Width();
        result.height = acquisition_.Height();
        result.pages = acquisition_.PageCount();
        const int32_t status = bcrread::ReadPage(
            acquisition_.Pixels(), acquisition_.Width(), acquisition_.Height(),
            acquisition_.Stride(), settings.codes, settings.options, settings.rect, result.symbols);
        // Texts are converted before the status is checked, so symbols left by a failed read are
        // converted too.
        if (!settings.encoding.empty()) bcrread::ConvertTexts(result.symbols, settings.encoding);
        // Only a negative status counts as failure. Zero and positive values go on to annotation.
        if (status < 0) {
            result.stage = "read";
            result.status = status;
            result.reason = bcrread::ReadFailureReason(status, settings.rect);
        } else if (!annotatePath.empty()) {
            result.annotateFailed = !bcrread::WriteAnnotatedPage(
                annotatePath, acquisition_.Pixels(), acquisition_.Width(), acquisition_.Height(),
                acquisition_.Stride(), result.symbols);
        }
    }

    std::string path_;
    bcr::PageAcquisition acquisition_;
    std::mutex mutex_;
};

// The pixels of a buffer as a grey page: its shape and strides checked, the
// grey rows used where they are, any other layout converted.
bcrpy::PixelLayout LayoutOf(const py::buffer_info& info) {
    // Only one-byte samples are accepted. For example, an int16 array (itemsize 2) raises
    // TypeError with a hint to convert it.
    if (info.itemsize != 1 || (info.format != "B" && info.format != "c")) {
        throw py::type_error("image must hold uint8 samples (got format '" + info.format + "' of " +
                             std::to_string(info.itemsize) +
                             " bytes); convert it with .astype(numpy.uint8)");
    }
    // A 2-D array is grey. A 3-D array needs 1, 3 or 4 samples per pixel.
    const bool shapeOk =
        info.ndim == 2 ||
        (info.ndim == 3 && (info.shape[2] == 1 || info.shape[2] == 3 || info.shape[2] == 4));
    if (!shapeOk) {
        std::string shape = "(";
        // The shape is shown like a Python tuple. A 1-D shape gets a trailing comma, as in "(5,)".
        for (py::ssize_t i = 0; i < info.ndim; ++i)
            shape += (i ? ", " : "") + std::to_string(info.shape[i]);
        throw py::value_error(
            "image must be shaped (H, W), (H, W, 1), (H, W, 3) or (H, W, 4); got " + shape +
            (info.ndim == 1 ? ",)" : ")"));
    }
    bcrpy::PixelLayout layout;
    layout.data = static_cast<const uint8_t*>(info.ptr);
    layout.height = info.shape[0];
    layout.width = info.shape[1];
    layout.channels = info.ndim == 3 ? info.shape[2] : 1;
    // Strides are taken from the buffer as they are, so sliced or flipped views are read in place,
    // with no copy on the Python side.
    layout.rowStride = info.strides[0];
    layout.pixelStride = info.strides[1];
    layout.sampleStride = info.ndim == 3 ? info.strides[2] : 1;
    // Zero-sized arrays are rejected here, after the shape check has passed.
    if (layout.height <= 0 || layout.width <= 0) throw py::value_error("image has no pixels");
    // Sizes must fit int32 because GreyImage and ReadPage take int32 dimensions.
    if (layout.height > INT32_MAX || layout.width > INT32_MAX)
        throw py::value_error("image too large (at most 2147483647 rows and columns)");
    return layout;
}

// Reads an image in memory: (status, reason, symbols).
std::tuple<int32_t, std::string, std::vector<bcrread::Symbol>> ReadPixels(
    const py::buffer& image, const ReadSettings& settings, bool bgr) {
    std::vector<bcrread::Symbol> symbols;
    int32_t status = 0;
    {
        // The buffer is requested while the interpreter lock is held. info lives until the end of
        // the block, so the pixels stay valid through the unlocked read.
        const py::buffer_info info = image.request();
        bcrpy::PixelLayout layout = LayoutOf(info);
        layout.bgr = bgr;
        // From here on only raw memory is touched. Objects are destroyed in reverse order, so the
        // lock is back before info releases the buffer.
        py::gil_scoped_release unlocked;
        bcrpy::GreyImage grey(layout);
        status = bcrread::ReadPage(grey.Pixels(), grey.Width(), grey.Height(), grey.Stride(),
                                   settings.codes, settings.options, settings.rect, symbols);
        if (!settings.encoding.empty()) bcrread::ConvertTexts(symbols, settings.encoding);
    }
    // A reason is built only for a negative status. Otherwise it is an empty string.
    std::string reason = status < 0 ? bcrread::ReadFailureReason(status, settings.rect) : "";
    return {status, reason, std::move(symbols)};
}

// The text shown for a symbol: converted when an encoding was given.
const std::string& Shown(const bcrread::Symbol& s) { return s.converted ? *s.converted : s.text; }

// Text that is not valid UTF-8 becomes None. The bytes are still available through the raw
// property.
py::object TextOf(const bcrread::Symbol& s) {
    const std::string& shown = Shown(s);
    if (!bcrread::IsValidUtf8(shown)) return py::none();
    return py::str(shown);
}

py::tuple CornersOf(const bcrread::Symbol& s) {
    // Four (x, y) pairs, in the record's corner order.
    py::tuple corners(4);
    for (size_t i = 0; i < 4; ++i)
        corners[i] = py::make_tuple(s.record.corner[i].x, s.record.corner[i].y);
    return corners;
}

// A record as pickled (pages travel between processes): the C record
// without its text pointer, the bytes read, the converted text, the ECI
// designators as (eci, offset) pairs and the text flags.
py::tuple RecordState(const bcrread::Symbol& s) {
    // The C record is copied byte for byte. Its text pointer would mean nothing in another
    // process, so RecordFromState clears it.
    const py::bytes record(reinterpret_cast<const char*>(&s.record), sizeof(s.record));
    // None marks a record that was never converted, which keeps it distinct from an empty
    // converted text.
    const py::object converted = s.converted ? py::object(py::bytes(*s.converted)) : py::none();
    py::list eci;
    for (const bcrEciMark& mark : s.eci) eci.append(py::make_tuple(mark.eci, mark.offset));
    return py::make_tuple(record, py::bytes(s.text), converted, py::tuple(eci), s.textFlags);
}

bcrread::Symbol RecordFromState(const py::tuple& state) {
    // A tuple of the wrong length gives an empty record, which fails the size check below. A
    // record whose byte count differs from this build's bcrDecodedInfo is refused.
    const std::string record = state.size() == 5 ? state[0].cast<std::string>() : std::string();
    if (record.size() != sizeof(bcrDecodedInfo)) throw py::value_error("not a pickled record");
    bcrread::Symbol s;
    std::memcpy(&s.record, record.data(), sizeof(s.record));
    // The copied bytes hold a pointer from the pickling process. The text lives in s.text instead.
    s.record.text = nullptr;
    s.text = state[1].cast<std::string>();
    if (!state[2].is_none()) s.converted = state[2].cast<std::string>();
    // Each mark must cast to a pair of int32. Anything else raises during unpickling.
    for (const py::handle mark : state[3].cast<py::tuple>()) {
        const auto pair = mark.cast<std::pair<int32_t, int32_t>>();
        s.eci.push_back({pair.first, pair.second});
    }
    s.textFlags = state[4].cast<uint32_t>();
    return s;
}

void DefineRecord(py::module_& m) {
    using bcrread::Symbol;
    // Every field is exposed read-only. Records are only built by reads and unpickling.
    py::class_<Symbol>(m, "Record")
        .def(py::pickle(&RecordState, &RecordFromState))
        .def_property_readonly("code", [](const Symbol& s) { return s.record.symbology; })
        .def_property_readonly("variant", [](const Symbol& s) { return s.record.variant; })
        .def_property_readonly(
            "name",
            [](const Symbol& s) {
                // The name is copied into a std::string, so Python receives its own str.
                return std::string(bcrread::SymbologyName(s.record.symbology, s.record.variant));
            })
        .def_property_readonly("raw", [](const Symbol& s) { return py::bytes(s.text); })
        .def_property_readonly("text", &TextOf)
        .def_property_readonly("corners", &CornersOf)
        .def_property_readonly("angle", [](const Symbol& s) { return s.record.angle; })
        .def_property_readonly("symbol_info",
                               [](const Symbol& s) {
                                   // The first four values of the record's symbolInfo, in order.
                                   const int32_t* v = s.record.symbolInfo;
                                   return py::make_tuple(v[0], v[1], v[2], v[3]);
                               })
        .def_property_readonly("append",
                               [](const Symbol& s) {
                                   const bcrDecodedInfo& r = s.record;
                                   // The tuple keeps this field order: flag, index, count, file
                                   // id, parity.
                                   return py::make_tuple(r.appendFlag, r.appendIndex, r.appendCount,
                                                         r.appendFileId, r.appendParity);
                               })
        .def_property_readonly("fnc1", [](const Symbol& s) { return s.record.fnc1Mode; })
        .def(
            "json",
            [](const Symbol& s, const std::string& file, int32_t page) {
                // The JSON line and text line come from the same bcrread functions its output
                // uses.
                return bcrread::JsonLine(file, page, s);
            },
            py::arg("file"), py::arg("page"))
        .def(
            "text_line",
            [](const Symbol& s, const std::string& file, int32_t page, bool showPage) {
                return bcrread::TextLine(file, page, showPage, s);
            },
            py::arg("file"), py::arg("page"), py::arg("show_page"));
}

void DefineReading(py::module_& m) {
    py::class_<ReadSettings>(m, "ReadSettings")
        .def(
            py::init([](std::vector<int32_t> codes, uint32_t options,
                        std::tuple<int32_t, int32_t, int32_t, int32_t> rect, std::string encoding) {
                ReadSettings s;
                s.codes = std::move(codes);
                s.options = options;
                s.rect = {std::get<0>(rect), std::get<1>(rect), std::get<2>(rect),
                          std::get<3>(rect)};
                s.encoding = std::move(encoding);
                return s;
            }),
            py::arg("codes"), py::arg("options"), py::arg("rect"), py::arg("encoding"));
    // The results are read-only views. symbols is converted to a list of Record on each access.
    py::class_<PageResult>(m, "PageResult")
        .def_readonly("stage", &PageResult::stage)
        .def_readonly("status", &PageResult::status)
        .def_readonly("code", &PageResult::code)
        .def_readonly("reason", &PageResult::reason)
        .def_readonly("pages", &PageResult::pages)
        .def_readonly("width", &PageResult::width)
        .def_readonly("height", &PageResult::height)
        .def_readonly("dpi", &PageResult::dpi)
        .def_readonly("annotate_failed", &PageResult::annotateFailed)
        .def_readonly("symbols", &PageResult::symbols);
    // Each Python PageFile owns one acquisition, and the mutex orders calls made on it from
    // several threads.
    py::class_<PageFile>(m, "PageFile")
        .def(py::init<std::string>(), py::arg("path"))
        .def("count", &PageFile::Count)
        .def("read", &PageFile::Read, py::arg("page"), py::arg("settings"),
             py::arg("annotate_path"));
    // bgr only changes which outer sample is read as red in 3- and 4-sample images.
    m.def("read_pixels", &ReadPixels, py::arg("image"), py::arg("settings"), py::arg("bgr"));
}

void DefineNames(py::module_& m) {
    m.def("symbology_code", &bcrread::SymbologyCode, py::arg("name"));
    m.def("symbology_name", &bcrread::SymbologyName, py::arg("code"), py::arg("variant"));
    m.def(
        "is_known_encoding",
        [](const std::string& name) {
            // The auto name is accepted on top of the five names the table knows.
            return name == bcrread::kAutoEncoding || bcr::IsKnownEncoding(name);
        },
        py::arg("name"));
    py::list bits, checks;
    // Exported as (name, bit) and (name, shift) pairs, so the Python side builds option words the
    // same way bcrread does.
    for (const auto& option : bcrread::kBitOptions)
        bits.append(py::make_tuple(option.name, option.bit));
    for (const auto& option : bcrread::kCheckOptions)
        checks.append(py::make_tuple(option.name, option.shift));
    m.attr("BIT_OPTIONS") = bits;
    m.attr("CHECK_OPTIONS") = checks;
    m.attr("OPT_READ_ALL") = BCR_OPT_READ_ALL;
    py::dict codes;
    // These names let Python compare PageResult.code against the component's codes.
    codes["NO_FILE"] = QMB_E_NO_FILE;
    codes["NOT_READABLE"] = QMB_E_NOT_READABLE;
    codes["EMPTY_FILE"] = QMB_E_EMPTY_FILE;
    codes["UNKNOWN_FORMAT"] = QMB_E_UNKNOWN_FORMAT;
    codes["UNSUPPORTED"] = QMB_E_UNSUPPORTED;
    codes["CORRUPT"] = QMB_E_CORRUPT;
    codes["NO_PIXELS"] = QMB_E_NO_PIXELS;
    codes["TOO_LARGE"] = QMB_E_TOO_LARGE;
    codes["FILE_TOO_BIG"] = QMB_E_FILE_TOO_BIG;
    codes["NO_MEMORY"] = QMB_E_NO_MEMORY;
    codes["BAD_PAGE"] = QMB_E_BAD_PAGE;
    m.attr("COMPONENT_CODES") = codes;
}

}  // namespace

// Record is registered before the reading types, so their signatures can name it.
PYBIND11_MODULE(_native, m) {
    m.doc() = "The native layer of bcrread (use the bcrread package, not this module).";
    m.attr("__version__") = BCR_VERSION;
    DefineNames(m);
    DefineRecord(m);
    DefineReading(m);
}
