#include "decoder/detect/DataMatrixFinder.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "decoder/detect/Cancellation.h"
#include "decoder/detect/LevelConversion.h"
#include "decoder/detect/MatrixFinders.h"

namespace {

// Binarisation: blocks of 16 x 16 pixels; a block whose grey range is below
// the contrast floor (twice the paper noise, within 24 .. 64) takes its
// threshold from its neighbours.
constexpr int32_t kBlockSize = bcrCBlockRanges::kBlock;
static_assert(kBlockSize == 16, "a block's row is one 16-pixel comparison, four to a word");
constexpr int32_t kBlocksPerWord = 64 / kBlockSize;  // row colours are read 64 pixels at a time
constexpr int32_t kMinContrastFloor = 24;
constexpr int32_t kMaxContrastFloor = 64;
constexpr int32_t kQuietBlockShare = 10;  // the quietest tenth of the blocks
constexpr int32_t kRowsPerPoll = 64;
constexpr int32_t kComponentsPerPoll = 256;
// Run buffers up to this size stay with the thread for its next page.
constexpr size_t kMaxKeptRunBytes = size_t(64) << 20;
// Memory: runs and components take up to half the budget (the rest is for
// the rows of the components measured, the thresholds and the regions
// found); a budget always holds this many rows.
constexpr size_t kLabelShareOfBudget = 2;
constexpr size_t kMinBudgetRows = 4;
// A small image is given this budget by default: room for the rows of the
// largest symbol.
constexpr size_t kLeastDefaultBudget = size_t(8) << 20;

// Components worth a closer look, in pixels of the searched level.
constexpr int32_t kMinSymbolSide = 10;
constexpr int32_t kMaxSymbolSide = 1600;
constexpr int32_t kMinInkPixels = 40;
constexpr double kMinBoxFill = 0.03;
// Runs per row: a symbol's rows cross its solid side, data modules and
// timing modules (two runs or more in most rows and four or more in some,
// at any angle); most letters are crossed once in most rows, or no more
// than twice in any row.
constexpr double kMinRunsPerRow = 1.5;
constexpr int32_t kMinRunsInSomeRow = 3;
// The rectangles along hull edges that are tried: within 15 % of the
// smallest area, one per direction (0.02 radians).
constexpr double kNearSmallestArea = 1.15;
constexpr double kSameDirection = 0.02;
// A rectangle of symbol proportions: 8 x 144 at most (the longest of the
// rectangular extension sizes), and covered by the component's pixels (the L
// alone, up to the L with all data modules) in a share of 0.08 .. 0.85.
constexpr double kMaxAspect = 18.5;
constexpr double kMinRectFill = 0.08;
constexpr double kMaxRectFill = 0.85;
// Three rectangle corners on the hull, within 2 pixels or 4 % of the
// shorter side.
constexpr double kCornerSlackPixels = 2.0;
constexpr double kCornerSlackPerSide = 0.04;
// A solid side: 92 % ink, clearly more than the timing sides, and no gap
// wider than 2 pixels or a third of a module.
constexpr double kSolidInk = 0.92;
constexpr double kSolidOverTimingInk = 0.15;
constexpr double kSolidGapPerPitch = 0.35;
constexpr double kSolidGapPixels = 2.0;
// A timing side: 15 .. 85 % ink in at least five colour changes (seven on
// the longer of the two, which holds at least ten modules), no run
// longer than 3.5 modules or shorter than 0.3 (the module measured as the
// side length over the runs); the two timing sides agree within 1.7.
constexpr double kTimingInkLow = 0.15;
constexpr double kTimingInkHigh = 0.85;
constexpr int32_t kMinTimingChanges = 5;
constexpr int32_t kMinLongTimingChanges = 7;  // the longer side: 10 modules or more
constexpr double kLongestTimingRun = 3.5;
constexpr double kShortestTimingRun = 0.3;
constexpr double kMaxPitchRatio = 1.7;
// The interior, two modules in from every side, sampled every pixel: 10 ..
// 90 % ink.
constexpr double kInteriorMargin = 2.0;
constexpr double kStepCheckDepth = 0.6;  // pixels below a timing line
constexpr double kInteriorStep = 1.0;
constexpr int32_t kMinInteriorSamples = 4;
constexpr double kInteriorInkLow = 0.1;
constexpr double kInteriorInkHigh = 0.9;
// Depths (pixels inside the edge) at which the border modules are sampled,
// up to a twelfth of the shorter side; the module size is not known yet.
constexpr double kSideDepths[] = {0.7, 1.3, 2.0, 3.0, 4.5, 6.5};
constexpr double kSideDepthPerSide = 1.0 / 12.0;
// Trimming: a side whose outermost pixel line holds less than 15 % ink while
// the next line is solid moves in by a pixel.
constexpr double kOutermostLine = 0.5;
constexpr double kSparseSideInk = 0.15;
constexpr int32_t kMaxTrimPixels = 1;

// ---------------------------------------------------------------------------
// Block thresholds.

class BlockThresholds {
public:
    // From the grey ranges of the image's blocks (which must outlive this).
    int32_t Build(const bcrCBlockRanges& ranges);
    // Thresholds, darkest and lightest grey of the blocks of row y.
    const uint8_t* Row(int32_t y) const { return &values_[size_t(y / kBlockSize) * columns_]; }

    // The blocks of a block row where a row's colour may change: every
    // mixed block and every uniform block after a mixed one or one of the
    // other colour (a row crosses a stretch of same-coloured uniform blocks
    // in one run).
    enum Kind : uint8_t { kAllLight, kAllDark, kMixed };
    struct Event {
        int32_t block;
        Kind kind;
    };
    struct EventRange {
        const Event* first;
        const Event* last;
        const Event* begin() const { return first; }
        const Event* end() const { return last; }
    };
    EventRange Events(int32_t y) const {
        const size_t blockRow = size_t(y / kBlockSize);
        return {events_.data() + eventStart_[blockRow], events_.data() + eventStart_[blockRow + 1]};
    }

private:
    int32_t ContrastFloor(int32_t* flatThreshold) const;
    void ListEvents();
    int32_t columns_ = 0, rows_ = 0;
    const uint8_t* low_ = nullptr;
    const uint8_t* high_ = nullptr;
    size_t blocks_ = 0;
    std::vector<uint8_t> values_;
    std::vector<Event> events_;
    std::vector<size_t> eventStart_;  // one entry more than block rows
};

// The least grey range of a block with an edge in it: twice the range of the
// quietest tenth of the blocks (the paper's noise), within 24 .. 64. Flat blocks far from
// any edge take `flatThreshold`, between the darkest and lightest block;
// on a page without contrast it is 0 and everything is light.
int32_t BlockThresholds::ContrastFloor(int32_t* flatThreshold) const {
    int32_t rangeCounts[256] = {};
    int32_t darkestMid = 255, lightestMid = 0;
    for (size_t b = 0; b < blocks_; ++b) {
        ++rangeCounts[high_[b] - low_[b]];
        const int32_t mid = (low_[b] + high_[b]) / 2;
        darkestMid = std::min(darkestMid, mid);
        lightestMid = std::max(lightestMid, mid);
    }
    int32_t quietRange = 0;
    for (int32_t seen = 0; quietRange < 255; ++quietRange) {
        seen += rangeCounts[quietRange];
        if (seen * kQuietBlockShare >= static_cast<int32_t>(blocks_)) break;
    }
    const int32_t floor = std::min(kMaxContrastFloor, std::max(kMinContrastFloor, 2 * quietRange));
    *flatThreshold = lightestMid - darkestMid < floor ? 0 : (darkestMid + lightestMid) / 2;
    return floor;
}

int32_t BlockThresholds::Build(const bcrCBlockRanges& ranges) {
    columns_ = ranges.Columns();
    rows_ = ranges.Rows();
    low_ = ranges.Low().data();
    high_ = ranges.High().data();
    blocks_ = ranges.Low().size();
    int32_t flatThreshold = 0;
    const int32_t floor = ContrastFloor(&flatThreshold);
    // The mean mid-grey of the blocks with an edge among each block and its
    // eight neighbours: sums over three block rows, then three columns.
    std::vector<int32_t> columnSum(size_t(columns_) + 2), columnCount(size_t(columns_) + 2);
    values_.assign(blocks_, 0);
    for (int32_t by = 0; by < rows_; ++by) {
        std::fill(columnSum.begin(), columnSum.end(), 0);
        std::fill(columnCount.begin(), columnCount.end(), 0);
        for (int32_t ny = std::max(0, by - 1); ny <= std::min(rows_ - 1, by + 1); ++ny) {
            const uint8_t* lows = &low_[size_t(ny) * columns_];
            const uint8_t* highs = &high_[size_t(ny) * columns_];
            for (int32_t bx = 0; bx < columns_; ++bx) {
                if (highs[bx] - lows[bx] < floor) continue;
                columnSum[bx + 1] += (lows[bx] + highs[bx]) / 2;
                ++columnCount[bx + 1];
            }
        }
        for (int32_t bx = 0; bx < columns_; ++bx) {
            const int32_t sum = columnSum[bx] + columnSum[bx + 1] + columnSum[bx + 2];
            const int32_t count = columnCount[bx] + columnCount[bx + 1] + columnCount[bx + 2];
            values_[size_t(by) * columns_ + bx] =
                static_cast<uint8_t>(count ? sum / count : flatThreshold);
        }
    }
    ListEvents();
    return BCR_OK;
}

void BlockThresholds::ListEvents() {
    events_.clear();
    eventStart_.assign(size_t(rows_) + 1, 0);
    for (int32_t by = 0; by < rows_; ++by) {
        eventStart_[by] = events_.size();
        int32_t previous = -1;
        for (int32_t bx = 0; bx < columns_; ++bx) {
            const size_t b = size_t(by) * columns_ + bx;
            const Kind kind = low_[b] >= values_[b]   ? kAllLight
                              : high_[b] < values_[b] ? kAllDark
                                                      : kMixed;
            if (kind == kMixed || kind != previous) events_.push_back({bx, kind});
            previous = kind;
        }
    }
    eventStart_[rows_] = events_.size();
}

// ---------------------------------------------------------------------------
// Connected components (8-connected) of dark and of light pixels, from the
// runs of each row.
//
// A component that touches the image's edge or is wider than any symbol is
// never looked at, so it is not labelled either: a run on the edge, longer
// than a symbol or touching such a run is left out, and only its extent is
// kept for the row below (any run it touches there is left out too, and so
// are the components of the kept runs it touched above). The paper around
// the text of a page is one such component, a third of the runs of a page
// of text.

struct Run {
    int32_t x0, x1;  // [x0, x1)
    int32_t next;    // the component's next run, or -1
};

constexpr int32_t kNoComponent = -1;
// Colour changes are written this many at a time.
constexpr int32_t kEdgesAtOnce = 8;
constexpr uint64_t kTopBit = uint64_t(1) << 63;

// A component's measures, kept up to date while it is labelled.
struct Component {
    int32_t pixels = 0;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // bounding box, inclusive
    int32_t runs = 0;
    // The most runs in any one row. Two components that join add theirs
    // (rows they share may hold runs of both), so until it is counted
    // again from the runs (RowExtents) this is an upper bound.
    int32_t mostRunsInARow = 0;
    int32_t lastRow = -1, runsInLastRow = 0;
    int32_t firstX = 0;           // where its first row starts
    int32_t first = 0, last = 0;  // its runs, chained by Run::next
    bool dark = false;
    bool leftOut = false;  // touches a run left out
    bool joined = false;   // joined into another component
    bool open = false;     // has runs in the last row labelled (set by MarkOpen)
};

// A run of the row just labelled: the slot of the component it went into
// (which may have joined another since), or kNoComponent when it was left
// out.
struct RowRun {
    int32_t x0, x1;  // [x0, x1)
    int32_t slot;
};

struct RowRuns {
    std::vector<RowRun> runs;  // room for the most runs of one colour a row can hold
    size_t count = 0;
};

// The page is labelled in stretches of rows that fit a memory budget: when
// the runs and components held would pass it with one more row, the
// components that no longer grow (no run in the last row) are measured by
// the caller and dropped with their runs, and labelling goes on with the
// rest. When the components still growing fill the budget on their own,
// they are given up (left out, like a component on the image's edge) and
// labelling goes on below them.
class RunComponents {
public:
    // Starts labelling `image` with `budget` bytes for runs and components
    // (raised to what a few rows need).
    void Start(const bcrCGreyImage& image, size_t budget);
    // Labels rows until the image ends or one more row might not fit.
    // BCR_OK or BCR_ERR_CANCELLED.
    int32_t LabelRows(const bcrCGreyImage& image, const BlockThresholds& thresholds);
    bool Done() const { return labelledRows_ == height_; }
    size_t Budget() const { return budget_; }
    // Marks the components with runs in the last row labelled as open;
    // those already left out or too large to be a symbol are given up
    // instead. The others are closed.
    void MarkOpen();
    // Drops the closed components and their runs, keeping the open ones.
    void DropClosed();
    // After DropClosed: when the open components leave no room for one
    // more row, gives them up. Whether it did.
    bool GiveUpWhenFull();

    // The runs kept, row by row, dark ones first: the first keptRuns of
    // `runs` (which grows ahead of them and keeps its size from page to page).
    std::vector<Run> runs;
    int32_t keptRuns = 0;
    std::vector<int32_t> rowStart;      // first run of each row; one entry more than rows
    std::vector<Component> components;  // by slot, joined ones included
    // The slot each one joined, its own while it has joined none; slots
    // are numbered in the order the components' first runs come.
    std::vector<int32_t> joinedInto;

    // The row of a kept run.
    int32_t RowOf(int32_t run) const {
        const auto last = rowStart.begin() + labelledRows_;
        return static_cast<int32_t>(std::upper_bound(rowStart.begin(), last, run) -
                                    rowStart.begin()) -
               1;
    }

private:
    void CutRow(const bcrCGreyImage& image, const BlockThresholds& thresholds, int32_t y);
    void AddRuns(bool dark, int32_t width, int32_t y, bool edgeRow);
    int32_t Root(int32_t slot);
    int32_t Join(int32_t root, int32_t otherRoot, int32_t y);
    int32_t StartComponent(int32_t run, bool dark, int32_t y);
    // Bytes the runs and components take, and the most one row can add.
    size_t BytesHeld() const;
    size_t BytesOfARow() const;

    std::vector<uint16_t> blockMasks_;  // the row's dark pixels, a block to each, whole words
    // The row's run boundaries: 0, where the colour changes, the width.
    std::vector<int32_t> edges_;
    int32_t runCount_ = 0;
    bool firstDark_ = false;            // the colour of the row's first pixel
    RowRuns rowAbove_[2], rowHere_[2];  // the runs of each colour (1 dark) of two rows
    int32_t width_ = 0, height_ = 0;
    int32_t labelledRows_ = 0;
    size_t budget_ = 0;
    size_t mostRuns_ = 0;               // the runs the budget holds
    std::vector<uint64_t> alive_;       // DropClosed: one bit a run, set for the runs kept
    std::vector<int32_t> aliveBefore_;  // runs kept before each word of alive_
};

// The row's colours as bits, 16 pixels a block: a block whose darkest grey
// is above its threshold is light in every row, one whose lightest is below
// it dark, without looking at its pixels; a mixed block's 16 pixels take one
// comparison. The colour changes are then read 64 pixels at a time. Bits
// past the row's end repeat its last pixel, so no change is seen there.
void RunComponents::CutRow(const bcrCGreyImage& image, const BlockThresholds& thresholds,
                           int32_t y) {
    const uint8_t* pixels = image.Row(y);
    const uint8_t* limits = thresholds.Row(y);
    const int32_t width = image.Width();
    const int32_t columns = (width + kBlockSize - 1) / kBlockSize;
    const BlockThresholds::EventRange events = thresholds.Events(y);
    const BlockThresholds::Event& first = *events.begin();
    firstDark_ = first.kind == BlockThresholds::kAllDark;
    if (events.end() - events.begin() == 1 && first.kind != BlockThresholds::kMixed) {
        edges_[1] = width;  // one colour all along
        runCount_ = 1;
        return;
    }
    uint16_t* masks = blockMasks_.data();
    for (const BlockThresholds::Event* event = events.begin(); event != events.end(); ++event) {
        const int32_t block = event->block;
        if (event->kind != BlockThresholds::kMixed) {
            const int32_t next = event + 1 != events.end() ? event[1].block : columns;
            const uint16_t fill = event->kind == BlockThresholds::kAllDark ? 0xFFFFu : 0u;
            std::fill(masks + block, masks + next, fill);
            continue;
        }
        const int32_t x0 = block * kBlockSize;
        if (x0 + kBlockSize <= width) {
            masks[block] = static_cast<uint16_t>(bcrDarkMask16(pixels + x0, limits[block]));
            continue;
        }
        uint32_t mask = 0;
        for (int32_t x = x0; x < width; ++x)
            mask |= (pixels[x] < limits[block] ? 1u : 0u) << (x - x0);
        masks[block] = static_cast<uint16_t>(mask);
    }
    // The tail: the last pixel's colour up to the end of the last word.
    const int32_t tail = width - (columns - 1) * kBlockSize;
    const bool lastDark = ((masks[columns - 1] >> (tail - 1)) & 1u) != 0;
    if (tail < kBlockSize && lastDark)
        masks[columns - 1] = static_cast<uint16_t>(masks[columns - 1] | (0xFFFFu << tail));
    std::fill(masks + columns, masks + blockMasks_.size(), lastDark ? 0xFFFFu : 0u);

    // The colour can change from the first mixed block or the second
    // event on, up to the last event.
    if (first.kind == BlockThresholds::kMixed) firstDark_ = (masks[0] & 1u) != 0;
    const int32_t firstWord =
        (first.kind == BlockThresholds::kMixed ? 0 : events.begin()[1].block) / kBlocksPerWord;
    const int32_t lastWord = (events.end() - 1)->block / kBlocksPerWord;
    int32_t* edge = edges_.data() + 1;
    uint64_t carry = firstDark_ ? 1u : 0u;
    for (int32_t w = firstWord; w <= lastWord; ++w) {
        const uint16_t* word = masks + kBlocksPerWord * w;
        const uint64_t bits = uint64_t(word[0]) | uint64_t(word[1]) << 16 |
                              uint64_t(word[2]) << 32 | uint64_t(word[3]) << 48;
        uint64_t changes = bits ^ ((bits << 1) | carry);
        carry = bits >> 63;
        if (changes == 0) continue;
        // Eight positions at a time, whether or not the word holds that
        // many changes (edges_ has room past its end; a position is kept
        // when it was a change): the number of changes varies from word to
        // word, a loop ending at each change is mispredicted as often. Past
        // the last change the top bit stands in, so the count of trailing
        // zeros is always defined.
        const int32_t base = 64 * w;
        do {
            for (int32_t i = 0; i < kEdgesAtOnce; ++i) {
                *edge = base + __builtin_ctzll(changes | kTopBit);
                edge += changes != 0 ? 1 : 0;
                changes &= changes - 1;
            }
        } while (changes != 0);
    }
    *edge = width;
    runCount_ = static_cast<int32_t>(edge - edges_.data());
}

// The slot of the component that `slot` is part of now.
int32_t RunComponents::Root(int32_t slot) {
    int32_t* into = joinedInto.data();
    for (;;) {
        const int32_t up = into[slot];
        if (up == slot) return slot;
        const int32_t upUp = into[up];
        into[slot] = upUp;
        if (upUp == up) return up;
        slot = upUp;
    }
}

// The earlier slot stays; the other component's measures and runs pass to
// it.
int32_t RunComponents::Join(int32_t root, int32_t otherRoot, int32_t y) {
    const int32_t kept = std::min(root, otherRoot), gone = std::max(root, otherRoot);
    Component& to = components[size_t(kept)];
    Component& from = components[size_t(gone)];
    to.pixels += from.pixels;
    to.runs += from.runs;
    to.x0 = std::min(to.x0, from.x0);
    to.x1 = std::max(to.x1, from.x1);
    to.y1 = std::max(to.y1, from.y1);
    to.mostRunsInARow += from.mostRunsInARow;
    if (from.lastRow == y) {
        to.runsInLastRow =
            to.lastRow == y ? to.runsInLastRow + from.runsInLastRow : from.runsInLastRow;
        to.lastRow = y;
    }
    to.leftOut = to.leftOut || from.leftOut;
    runs[to.last].next = from.first;
    to.last = from.last;
    from.joined = true;
    joinedInto[size_t(gone)] = kept;
    return kept;
}

// A kept run of row y starts a component; its slot.
int32_t RunComponents::StartComponent(int32_t run, bool dark, int32_t y) {
    const Run& first = runs[run];
    const int32_t slot = static_cast<int32_t>(components.size());
    joinedInto.push_back(slot);
    Component c;
    c.x0 = first.x0;
    c.x1 = first.x1 - 1;
    c.y0 = c.y1 = y;
    c.firstX = first.x0;
    c.first = c.last = run;
    c.dark = dark;
    components.push_back(c);
    return slot;
}

// The measures of a component that a run of row y, [x0, x1), joins.
inline void Grow(Component& c, int32_t x0, int32_t x1, int32_t y) {
    c.pixels += x1 - x0;
    ++c.runs;
    // Without a branch: whether a row's run is its component's first in the
    // row follows no pattern.
    c.runsInLastRow = (c.runsInLastRow & -int32_t(c.lastRow == y)) + 1;
    c.lastRow = y;
    c.mostRunsInARow = std::max(c.mostRunsInARow, c.runsInLastRow);
    c.x0 = std::min(c.x0, x0);
    c.x1 = std::max(c.x1, x1 - 1);
    c.y1 = y;
}

// The runs of one colour of the row just cut (row y), joined to the runs of
// that colour above them when they touch, diagonally too: the modules of a
// symbol hang together the same way in both polarities.
void RunComponents::AddRuns(bool dark, int32_t width, int32_t y, bool edgeRow) {
    const RowRuns& aboveRow = rowAbove_[dark ? 1 : 0];
    const RowRun* above = aboveRow.runs.data();
    const RowRun* const aboveEnd = above + aboveRow.count;
    RowRuns& here = rowHere_[dark ? 1 : 0];
    RowRun* next = here.runs.data();
    const int32_t* edges = edges_.data();
    const size_t roomNeeded = size_t(keptRuns) + size_t(runCount_ + 1) / 2;
    if (runs.size() < roomNeeded)
        runs.resize(std::max(roomNeeded, std::min(2 * runs.size(), mostRuns_)));
    // Held here: through the members each access reloads the pointer.
    Run* const allRuns = runs.data();
    Component* slots = components.data();
    for (int32_t k = firstDark_ == dark ? 0 : 1; k < runCount_; k += 2) {
        const int32_t x0 = edges[k], x1 = edges[k + 1];
        while (above != aboveEnd && above->x1 < x0) ++above;
        const RowRun* touchEnd = above;
        bool leftOut = edgeRow | (x0 == 0) | (x1 == width) | (x1 - x0 > kMaxSymbolSide);
        for (; touchEnd != aboveEnd && touchEnd->x0 <= x1; ++touchEnd)
            leftOut |= touchEnd->slot == kNoComponent;
        if (leftOut) {
            for (const RowRun* a = above; a != touchEnd; ++a)
                if (a->slot != kNoComponent) components[size_t(Root(a->slot))].leftOut = true;
            *next++ = {x0, x1, kNoComponent};
            continue;
        }
        const int32_t run = keptRuns++;
        // Field by field: a whole record built on the stack and copied is
        // read back before its halves are stored, a stall on every run.
        Run& kept = allRuns[run];
        kept.x0 = x0;
        kept.x1 = x1;
        kept.next = -1;
        int32_t root = -1;
        for (const RowRun* a = above; a != touchEnd; ++a) {
            const int32_t aboveRoot = Root(a->slot);
            if (root < 0)
                root = aboveRoot;
            else if (aboveRoot != root)
                root = Join(root, aboveRoot, y);
        }
        if (root < 0) {
            root = StartComponent(run, dark, y);
            slots = components.data();  // it may have moved
        } else {
            Component& c = slots[root];
            allRuns[c.last].next = run;
            c.last = run;
        }
        *next++ = {x0, x1, root};
        Grow(slots[root], x0, x1, y);
    }
    here.count = next - here.runs.data();
}

size_t RunComponents::BytesHeld() const {
    return size_t(keptRuns) * sizeof(Run) + components.size() * (sizeof(Component) + 4);
}

// Each run of a row may start a component.
size_t RunComponents::BytesOfARow() const {
    return (size_t(width_) + 2) * (sizeof(Run) + sizeof(Component) + 4);
}

void RunComponents::Start(const bcrCGreyImage& image, size_t budget) {
    height_ = image.Height();
    width_ = image.Width();
    budget_ = std::max(budget, kMinBudgetRows * BytesOfARow());
    mostRuns_ = budget_ / sizeof(Run);
    labelledRows_ = 0;
    keptRuns = 0;
    components.clear();
    joinedInto.clear();
    rowStart.assign(size_t(height_) + 1, 0);
    edges_.resize(size_t(width_) + 1 + kEdgesAtOnce);
    edges_[0] = 0;
    blockMasks_.assign(size_t((width_ + 63) / 64) * kBlocksPerWord, 0);
    for (int colour = 0; colour < 2; ++colour) {
        for (RowRuns* row : {&rowAbove_[colour], &rowHere_[colour]}) {
            row->runs.resize(size_t(width_) / 2 + 1);
            row->count = 0;
        }
    }
}

int32_t RunComponents::LabelRows(const bcrCGreyImage& image, const BlockThresholds& thresholds) {
    const size_t rowBytes = BytesOfARow();
    for (int32_t y = labelledRows_; y < height_; ++y) {
        if (BytesHeld() + rowBytes > budget_) break;
        if (y % kRowsPerPoll == 0 && bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        CutRow(image, thresholds, y);
        const bool edgeRow = y == 0 || y == height_ - 1;
        rowStart[y] = keptRuns;
        AddRuns(true, width_, y, edgeRow);
        AddRuns(false, width_, y, edgeRow);
        for (int colour = 0; colour < 2; ++colour) std::swap(rowAbove_[colour], rowHere_[colour]);
        labelledRows_ = y + 1;
    }
    rowStart[labelledRows_] = keptRuns;
    return BCR_OK;
}

// A component that holds more rows or columns than a symbol can never be
// one; it is given up like a component left out.
bool TooLarge(const Component& c) {
    return c.x1 - c.x0 >= kMaxSymbolSide || c.y1 - c.y0 >= kMaxSymbolSide;
}

void RunComponents::MarkOpen() {
    for (RowRuns& row : rowAbove_) {
        for (size_t i = 0; i < row.count; ++i) {
            RowRun& run = row.runs[i];
            if (run.slot == kNoComponent) continue;
            run.slot = Root(run.slot);
            Component& c = components[size_t(run.slot)];
            if (!c.open && !c.leftOut && TooLarge(c)) c.leftOut = true;
            if (c.leftOut) {
                run.slot = kNoComponent;  // runs below that touch it are left out
                continue;
            }
            c.open = true;
        }
    }
}

// The open components keep their runs, moved down in their order; a run's
// new place is the number of runs kept before it.
void RunComponents::DropClosed() {
    const size_t words = (size_t(keptRuns) + 63) / 64;
    alive_.assign(words, 0);
    for (const Component& c : components) {
        if (!c.open) continue;
        for (int32_t run = c.first; run >= 0; run = runs[size_t(run)].next)
            alive_[size_t(run) / 64] |= uint64_t(1) << (run % 64);
    }
    aliveBefore_.resize(words + 1);
    int32_t alive = 0;
    for (size_t w = 0; w < words; ++w) {
        aliveBefore_[w] = alive;
        alive += __builtin_popcountll(alive_[w]);
    }
    aliveBefore_[words] = alive;
    const auto newPlace = [&](int32_t run) {
        const size_t word = size_t(run) / 64;
        const uint64_t below = (uint64_t(1) << (run % 64)) - 1;
        return aliveBefore_[word] + (word < words ? __builtin_popcountll(alive_[word] & below) : 0);
    };
    int32_t kept = 0;
    for (size_t w = 0; w < words; ++w) {
        for (uint64_t bits = alive_[w]; bits != 0; bits &= bits - 1) {
            Run run = runs[64 * w + size_t(__builtin_ctzll(bits))];
            if (run.next >= 0) run.next = newPlace(run.next);
            runs[size_t(kept++)] = run;
        }
    }
    for (int32_t y = 0; y <= labelledRows_; ++y)
        rowStart[size_t(y)] = newPlace(rowStart[size_t(y)]);
    keptRuns = kept;
    // The open components in their order; joinedInto maps old slots to new
    // ones until the runs of the last row have followed.
    size_t slots = 0;
    for (size_t slot = 0; slot < components.size(); ++slot) {
        if (!components[slot].open) continue;
        Component c = components[slot];
        c.first = newPlace(c.first);
        c.last = newPlace(c.last);
        c.open = false;
        joinedInto[slot] = static_cast<int32_t>(slots);
        components[slots++] = c;
    }
    for (RowRuns& row : rowAbove_)
        for (size_t i = 0; i < row.count; ++i)
            if (row.runs[i].slot != kNoComponent)
                row.runs[i].slot = joinedInto[size_t(row.runs[i].slot)];
    components.resize(slots);
    joinedInto.resize(slots);
    for (size_t slot = 0; slot < slots; ++slot) joinedInto[slot] = static_cast<int32_t>(slot);
}

bool RunComponents::GiveUpWhenFull() {
    if (BytesHeld() + BytesOfARow() <= budget_) return false;
    for (RowRuns& row : rowAbove_)
        for (size_t i = 0; i < row.count; ++i) row.runs[i].slot = kNoComponent;
    keptRuns = 0;
    components.clear();
    joinedInto.clear();
    std::fill(rowStart.begin(), rowStart.begin() + labelledRows_ + 1, 0);
    return true;
}

// ---------------------------------------------------------------------------
// Shapes: the convex hull of a component's rows and its smallest rectangle.

struct PointD {
    double x, y;
};

// The length of (dx, dy); coordinates on a page never overflow the squares,
// so the plain root does (std::hypot guards against that, slowly).
inline double Length(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// Corners clockwise on the page (y down), corner 0 to 1 along `width`.
struct Rectangle {
    PointD corner[4];
    double width = 0, height = 0;
    PointD direction{1, 0};  // of side 0 to 1, a unit vector
};

int64_t Cross(const PointD& o, const PointD& a, const PointD& b) {
    return static_cast<int64_t>((a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x));
}

// The hull of the pixel squares given by each row's leftmost and rightmost
// pixel (every row of a component has some): on each pixel boundary line
// the outermost square corners of the rows above and below it, which come
// sorted by y, then x, for the monotone chain.
// `points` and `hull` are the caller's, reused from component to component.
void HullOfRows(const int32_t* rowLeft, const int32_t* rowRight, size_t rows, int32_t top,
                std::vector<PointD>& points, std::vector<PointD>& hull) {
    points.clear();
    for (size_t boundary = 0; boundary <= rows; ++boundary) {
        const size_t above = boundary > 0 ? boundary - 1 : 0,
                     below = boundary < rows ? boundary : rows - 1;
        const double y = top + static_cast<double>(boundary);
        points.push_back({double(std::min(rowLeft[above], rowLeft[below])), y});
        points.push_back({double(std::max(rowRight[above], rowRight[below]) + 1), y});
    }
    hull.resize(2 * points.size() + 1);
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    hull.resize(k > 1 ? k - 1 : k);
}

// The hull's vertex that is farthest along `direction` (the projection
// rises, then falls around a convex hull), searched onwards from `from`.
size_t FarthestAlong(const std::vector<PointD>& hull, size_t from, const PointD& direction) {
    const size_t n = hull.size();
    double best = hull[from].x * direction.x + hull[from].y * direction.y;
    for (size_t steps = 0; steps < n; ++steps) {
        const size_t next = from + 1 == n ? 0 : from + 1;
        const double along = hull[next].x * direction.x + hull[next].y * direction.y;
        if (along < best) break;
        best = along;
        from = next;
    }
    return from;
}

// The rectangles holding the hull with one side along each hull edge, by
// rotating calipers: the vertices farthest ahead, behind and across an edge
// move on around the hull from one edge to the next.
void RectanglesAlongEdges(const std::vector<PointD>& hull, std::vector<Rectangle>& out) {
    const size_t n = hull.size();
    size_t ahead = 0, behind = 0, across = 0;
    bool first = true;
    for (size_t edge = 0; edge < n; ++edge) {
        const PointD& a = hull[edge];
        const PointD& b = hull[edge + 1 == n ? 0 : edge + 1];
        const double length = Length(b.x - a.x, b.y - a.y);
        if (length <= 0) continue;
        const PointD u{(b.x - a.x) / length, (b.y - a.y) / length};
        const PointD v{-u.y, u.x};
        if (first) {
            // From the edge's end the projections along and across it rise
            // first; the one against it rises from the farthest ahead.
            const size_t end = edge + 1 == n ? 0 : edge + 1;
            ahead = FarthestAlong(hull, end, u);
            across = FarthestAlong(hull, end, v);
            behind = ahead;
            first = false;
        }
        ahead = FarthestAlong(hull, ahead, u);
        across = FarthestAlong(hull, across, v);
        behind = FarthestAlong(hull, behind, {-u.x, -u.y});
        const double uLow = hull[behind].x * u.x + hull[behind].y * u.y;
        const double uHigh = hull[ahead].x * u.x + hull[ahead].y * u.y;
        const double vLow = std::min(a.x * v.x + a.y * v.y, b.x * v.x + b.y * v.y);
        const double vHigh = hull[across].x * v.x + hull[across].y * v.y;
        Rectangle rect;
        rect.direction = u;
        const double us[4] = {uLow, uHigh, uHigh, uLow}, vs[4] = {vLow, vLow, vHigh, vHigh};
        for (int k = 0; k < 4; ++k)
            rect.corner[k] = {us[k] * u.x + vs[k] * v.x, us[k] * u.y + vs[k] * v.y};
        rect.width = uHigh - uLow;
        rect.height = vHigh - vLow;
        if (rect.width > 0 && rect.height > 0) out.push_back(rect);
    }
}

// Whether two unit vectors lie within kSameDirection of each other up to
// quarter turns: the turn t between them, taken modulo a quarter turn, is
// that small exactly when cos 4t is close enough to 1.
bool SameDirection(const PointD& a, const PointD& b) {
    static const double kLeast = std::cos(4 * kSameDirection);
    const double c = a.x * b.x + a.y * b.y, s = a.x * b.y - a.y * b.x;
    const double cos2 = c * c - s * s, sin2 = 2 * c * s;
    return cos2 * cos2 - sin2 * sin2 > kLeast;
}

// The rectangles along hull edges whose area is within kNearSmallestArea of
// the smallest, smallest first, one per direction. The smallest alone can
// be the wrong one: when only the L hangs together, the rectangle along its
// hypotenuse is as small as the one along its legs.
// `all` and `chosen` are the caller's, reused from component to component.
void SmallRectangles(const std::vector<PointD>& hull, std::vector<Rectangle>& all,
                     std::vector<Rectangle>& chosen) {
    all.clear();
    chosen.clear();
    RectanglesAlongEdges(hull, all);
    double smallest = 1e18;
    for (const Rectangle& rect : all) smallest = std::min(smallest, rect.width * rect.height);
    std::sort(all.begin(), all.end(), [](const Rectangle& a, const Rectangle& b) {
        return a.width * a.height < b.width * b.height;
    });
    for (Rectangle& rect : all) {
        if (rect.width * rect.height > kNearSmallestArea * smallest) break;
        bool seen = false;
        for (const Rectangle& other : chosen)
            seen = seen || SameDirection(rect.direction, other.direction);
        if (!seen) chosen.push_back(rect);
    }
}

// ---------------------------------------------------------------------------
// The Data Matrix test on a rectangle.

struct SideProfile {
    double ink = 0;          // fraction of samples of the component's colour
    int32_t changes = 0;     // colour changes along the side
    int32_t longestInk = 0;  // longest run of ink samples
    int32_t longestGap = 0;  // longest run of other samples
    double length = 0;       // side length in pixels

    double Pitch() const { return length / (changes + 1); }
    // Solid: ink all along, with no gap a module could leave (the light
    // separators of a QR symbol's finder patterns leave one).
    bool IsSolid(double pitch) const {
        return ink >= kSolidInk &&
               longestGap <= std::max(kSolidGapPixels, kSolidGapPerPitch * pitch);
    }
    // Timing: modules of one size alternating all along.
    bool IsTiming() const {
        return ink >= kTimingInkLow && ink <= kTimingInkHigh && changes >= kMinTimingChanges &&
               std::max(longestInk, longestGap) <= kLongestTimingRun * Pitch() &&
               std::min(longestInk, longestGap) >= kShortestTimingRun * Pitch();
    }
};

class SymbolTest {
public:
    SymbolTest(const bcrCGreyImage& image, const BlockThresholds& thresholds)
        : image_(image), thresholds_(thresholds) {}
    // True when two adjacent sides are solid and the two others alternate,
    // on the rectangle or on the rectangle with its sparse sides trimmed
    // (`matched`); `pitch` is the module size measured on the timing sides.
    bool IsDataMatrix(const Rectangle& rect, bool dark, Rectangle* matched, double* pitch) const;

private:
    bool IsInk(double x, double y, bool dark) const;
    SideProfile Profile(const PointD& from, const PointD& to, double depth, bool dark) const;
    bool InkShareAtLeast(const PointD& from, const PointD& to, double depth, bool dark,
                         double share) const;
    bool MatchAtDepth(const Rectangle& rect, bool dark, double depth, double* pitch) const;
    bool MatchAtSomeDepth(const Rectangle& rect, bool dark, double* pitch) const;
    bool HasMixedInterior(const Rectangle& rect, bool dark, double pitch) const;
    bool IsSteppedEdge(const Rectangle& rect, int32_t side, bool dark, double depth,
                       double pitch) const;
    Rectangle TrimSparseSides(const Rectangle& rect, bool dark) const;

    const bcrCGreyImage& image_;
    const BlockThresholds& thresholds_;
};

bool SymbolTest::IsInk(double x, double y, bool dark) const {
    if (!(x >= 0 && y >= 0)) return false;
    const int32_t px = static_cast<int32_t>(x),
                  py = static_cast<int32_t>(y);  // the floor, for x, y >= 0
    if (px >= image_.Width() || py >= image_.Height()) return false;
    const bool pixelDark = image_.At(px, py) < thresholds_.Row(py)[px / kBlockSize];
    return pixelDark == dark;
}

// Samples one pixel apart along the side from `from` to `to`, `depth` pixels
// inside it, leaving out `depth` pixels plus one at both ends.
SideProfile SymbolTest::Profile(const PointD& from, const PointD& to, double depth,
                                bool dark) const {
    SideProfile side;
    side.length = Length(to.x - from.x, to.y - from.y);
    const PointD along{(to.x - from.x) / side.length, (to.y - from.y) / side.length};
    const PointD inward{-along.y, along.x};
    const double skip = depth + 1;
    int32_t samples = 0, inkSamples = 0, run = 0;
    bool last = false;
    for (double t = skip; t <= side.length - skip; t += 1.0, ++samples) {
        const bool ink = IsInk(from.x + along.x * t + inward.x * depth,
                               from.y + along.y * t + inward.y * depth, dark);
        if (samples > 0 && ink != last) {
            ++side.changes;
            run = 0;
        }
        ++run;
        int32_t& longest = ink ? side.longestInk : side.longestGap;
        longest = std::max(longest, run);
        inkSamples += ink ? 1 : 0;
        last = ink;
    }
    side.ink = samples > 0 ? double(inkSamples) / samples : 0;
    return side;
}

// Whether Profile(...).ink would reach `share`, from as few samples as
// decide it: most rectangles fail on a side that is plainly not solid.
bool SymbolTest::InkShareAtLeast(const PointD& from, const PointD& to, double depth, bool dark,
                                 double share) const {
    const double length = Length(to.x - from.x, to.y - from.y);
    const PointD along{(to.x - from.x) / length, (to.y - from.y) / length};
    const PointD inward{-along.y, along.x};
    const double skip = depth + 1;
    int32_t samples = 0;
    for (double t = skip; t <= length - skip; t += 1.0) ++samples;
    if (samples == 0) return 0 >= share;
    int32_t inkSamples = 0, otherSamples = 0;
    for (double t = skip; t <= length - skip; t += 1.0) {
        if (IsInk(from.x + along.x * t + inward.x * depth, from.y + along.y * t + inward.y * depth,
                  dark)) {
            if (double(++inkSamples) / samples >= share) return true;
        } else if (double(samples - ++otherSamples) / samples < share) {
            return false;
        }
    }
    return double(inkSamples) / samples >= share;
}

// The data modules inside the border hold both colours; inside the rings
// of a QR finder pattern lies one solid square.
bool SymbolTest::HasMixedInterior(const Rectangle& rect, bool dark, double pitch) const {
    const PointD& origin = rect.corner[0];
    const PointD across{(rect.corner[1].x - origin.x) / rect.width,
                        (rect.corner[1].y - origin.y) / rect.width};
    const PointD down{(rect.corner[3].x - origin.x) / rect.height,
                      (rect.corner[3].y - origin.y) / rect.height};
    const double margin = kInteriorMargin * pitch;
    int32_t samples = 0, inkSamples = 0;
    for (double v = margin; v <= rect.height - margin; v += kInteriorStep) {
        for (double u = margin; u <= rect.width - margin; u += kInteriorStep, ++samples) {
            if (IsInk(origin.x + across.x * u + down.x * v, origin.y + across.y * u + down.y * v,
                      dark))
                ++inkSamples;
        }
    }
    if (samples < kMinInteriorSamples) return true;  // too small to tell
    const double ink = double(inkSamples) / samples;
    return ink >= kInteriorInkLow && ink <= kInteriorInkHigh;
}

// A line close along a slanted solid edge crosses the steps of its pixels
// and alternates as a timing side does, but a little deeper the edge is
// solid; a timing side still alternates there.
bool SymbolTest::IsSteppedEdge(const Rectangle& rect, int32_t side, bool dark, double depth,
                               double pitch) const {
    const SideProfile deeper =
        Profile(rect.corner[side], rect.corner[(side + 1) % 4], depth + kStepCheckDepth, dark);
    return deeper.IsSolid(pitch);
}

// Sides k and k + 1 solid (the L, meeting at corner k + 1), k + 2 and k + 3
// alternating, all sampled `depth` pixels inside the rectangle.
bool SymbolTest::MatchAtDepth(const Rectangle& rect, bool dark, double depth, double* pitch) const {
    // Ink enough for a solid side, the first thing most rectangles fail;
    // each side is looked at when a pair needs it (0 no, 1 yes, -1 not yet).
    int32_t inked[4] = {-1, -1, -1, -1};
    auto inkedEnough = [&](int k) {
        if (inked[k] < 0)
            inked[k] =
                InkShareAtLeast(rect.corner[k], rect.corner[(k + 1) % 4], depth, dark, kSolidInk)
                    ? 1
                    : 0;
        return inked[k] == 1;
    };
    SideProfile sides[4];
    bool profiled[4] = {};
    auto side = [&](int k) -> const SideProfile& {
        if (!profiled[k]) sides[k] = Profile(rect.corner[k], rect.corner[(k + 1) % 4], depth, dark);
        profiled[k] = true;
        return sides[k];
    };
    for (int k = 0; k < 4; ++k) {
        if (!inkedEnough(k) || !inkedEnough((k + 1) % 4)) continue;
        // The timing sides first: an L-shaped mark has solid sides too.
        const SideProfile& timingA = side((k + 2) % 4);
        if (!timingA.IsTiming()) continue;
        const SideProfile& timingB = side((k + 3) % 4);
        if (!timingB.IsTiming()) continue;
        const SideProfile& solidA = side(k);
        const SideProfile& solidB = side((k + 1) % 4);
        if (std::max(timingA.changes, timingB.changes) < kMinLongTimingChanges) continue;
        const double pitchA = timingA.Pitch(), pitchB = timingB.Pitch();
        if (pitchA > kMaxPitchRatio * pitchB || pitchB > kMaxPitchRatio * pitchA) continue;
        if (!solidA.IsSolid(pitchA) || !solidB.IsSolid(pitchB)) continue;
        if (std::min(solidA.ink, solidB.ink) <
            std::max(timingA.ink, timingB.ink) + kSolidOverTimingInk)
            continue;
        if (!HasMixedInterior(rect, dark, 0.5 * (pitchA + pitchB))) continue;
        if (IsSteppedEdge(rect, (k + 2) % 4, dark, depth, pitchA) ||
            IsSteppedEdge(rect, (k + 3) % 4, dark, depth, pitchB))
            continue;
        *pitch = 0.5 * (pitchA + pitchB);
        return true;
    }
    return false;
}

bool SymbolTest::MatchAtSomeDepth(const Rectangle& rect, bool dark, double* pitch) const {
    const double deepest = std::min(rect.width, rect.height) * kSideDepthPerSide;
    for (double depth : kSideDepths) {
        if (depth > deepest && depth != kSideDepths[0]) break;
        if (MatchAtDepth(rect, dark, depth, pitch)) return true;
    }
    return false;
}

// A solid side that covers its outermost pixels only in part leaves a few
// of them in the component, and the rectangle a pixel too far out on that
// side: a side whose outermost pixel line is nearly empty and the next one
// solid moves in by a pixel.
Rectangle SymbolTest::TrimSparseSides(const Rectangle& rect, bool dark) const {
    Rectangle trimmed = rect;
    for (int32_t k = 0; k < 4; ++k) {
        for (int32_t step = 0; step < kMaxTrimPixels; ++step) {
            PointD& from = trimmed.corner[k];
            PointD& to = trimmed.corner[(k + 1) % 4];
            if (InkShareAtLeast(from, to, kOutermostLine, dark, kSparseSideInk)) break;
            if (!InkShareAtLeast(from, to, kOutermostLine + 1, dark, kSolidInk)) break;
            const double length = Length(to.x - from.x, to.y - from.y);
            const PointD inward{-(to.y - from.y) / length, (to.x - from.x) / length};
            from = {from.x + inward.x, from.y + inward.y};
            to = {to.x + inward.x, to.y + inward.y};
            (k % 2 == 0 ? trimmed.height : trimmed.width) -= 1;
        }
    }
    return trimmed;
}

bool SymbolTest::IsDataMatrix(const Rectangle& rect, bool dark, Rectangle* matched,
                              double* pitch) const {
    if (MatchAtSomeDepth(rect, dark, pitch)) {
        *matched = rect;
        return true;
    }
    const Rectangle trimmed = TrimSparseSides(rect, dark);
    if (trimmed.width == rect.width && trimmed.height == rect.height) return false;
    if (!MatchAtSomeDepth(trimmed, dark, pitch)) return false;
    *matched = trimmed;
    return true;
}

// ---------------------------------------------------------------------------
// Candidates.

bool WorthALook(const Component& c, int32_t width, int32_t height) {
    const int32_t boxWidth = c.x1 - c.x0 + 1, boxHeight = c.y1 - c.y0 + 1;
    if (c.x0 == 0 || c.y0 == 0 || c.x1 == width - 1 || c.y1 == height - 1) return false;
    if (std::max(boxWidth, boxHeight) < kMinSymbolSide ||
        std::min(boxWidth, boxHeight) < kMinSymbolSide / 2)
        return false;
    if (std::max(boxWidth, boxHeight) > kMaxSymbolSide || c.pixels < kMinInkPixels) return false;
    if (c.runs < kMinRunsPerRow * boxHeight || c.mostRunsInARow < kMinRunsInSomeRow) return false;
    return c.pixels >= kMinBoxFill * boxWidth * boxHeight;
}

// The L of a symbol runs along two sides of its rectangle from end to end,
// so three corners of the rectangle lie on the component's hull; the
// rectangle around a letter touches its hull mostly between corners.
bool HasThreeCornersOnHull(const Rectangle& rect, const std::vector<PointD>& hull) {
    const double slack =
        std::max(kCornerSlackPixels, kCornerSlackPerSide * std::min(rect.width, rect.height));
    int32_t onHull = 0;
    for (const PointD& corner : rect.corner) {
        for (const PointD& p : hull) {
            if (std::fabs(p.x - corner.x) <= slack && std::fabs(p.y - corner.y) <= slack) {
                ++onHull;
                break;
            }
        }
    }
    return onHull >= 3;
}

bool HasSymbolProportions(const Rectangle& rect, int32_t pixels) {
    const double shortSide = std::min(rect.width, rect.height),
                 longSide = std::max(rect.width, rect.height);
    if (shortSide < kMinSymbolSide * 0.8 || longSide > kMaxAspect * shortSide) return false;
    const double fill = pixels / (rect.width * rect.height);
    return fill >= kMinRectFill && fill <= kMaxRectFill;
}

// The rectangle grown by half a module, corners clockwise from the one that
// starts the side pointing most nearly along +x (the region's top-left as it
// is cut out), in level-0 pixels.
bcrDetectedInfo RegionAround(const Rectangle& rect, double pitch, int32_t level) {
    const PointD centre{
        0.25 * (rect.corner[0].x + rect.corner[1].x + rect.corner[2].x + rect.corner[3].x),
        0.25 * (rect.corner[0].y + rect.corner[1].y + rect.corner[2].y + rect.corner[3].y)};
    PointD grown[4];
    for (int k = 0; k < 4; ++k) {
        const double dx = rect.corner[k].x - centre.x, dy = rect.corner[k].y - centre.y;
        const double distance = Length(dx, dy);
        const double scale =
            distance > 0 ? (distance + 0.5 * pitch * std::sqrt(2.0)) / distance : 1;
        grown[k] = {centre.x + dx * scale, centre.y + dy * scale};
    }
    int32_t first = 0;
    double bestAlong = -1e18;
    for (int k = 0; k < 4; ++k) {
        const PointD& a = grown[k];
        const PointD& b = grown[(k + 1) % 4];
        const double along = (b.x - a.x) - std::fabs(b.y - a.y);
        if (along > bestAlong) {
            bestAlong = along;
            first = k;
        }
    }
    bcrDetectedInfo region{};
    region.kind = 'M';
    region.level = level;
    for (int k = 0; k < 4; ++k) {
        const PointD& p = grown[(first + k) % 4];
        // Pixel-edge coordinates to pixel centres, then to level 0.
        const bcrPointF atLevel0 = ToLevelF(p.x - 0.5, p.y - 0.5, level, 0);
        region.corner[k].x = std::max(0, static_cast<int32_t>(std::lround(atLevel0.x)));
        region.corner[k].y = std::max(0, static_cast<int32_t>(std::lround(atLevel0.y)));
    }
    return region;
}

// Leftmost and rightmost pixel of every row of the chosen components, the
// rows of all of them in one pair of arrays.
struct ChosenComponent {
    int32_t component;
    size_t firstRow;
};

struct RowExtents {
    std::vector<ChosenComponent> chosen;
    std::vector<int32_t> left, right;
};

void ExtentsOfChosen(RunComponents& labels, int32_t width, int32_t height, RowExtents& extents) {
    for (size_t i = 0; i < labels.components.size(); ++i) {
        const Component& c = labels.components[i];
        if (!c.joined && !c.leftOut && !c.open && WorthALook(c, width, height))
            extents.chosen.push_back({static_cast<int32_t>(i), 0});
    }
    // In the order their first pixels come row by row, whatever their colour.
    std::sort(extents.chosen.begin(), extents.chosen.end(),
              [&](const ChosenComponent& a, const ChosenComponent& b) {
                  const Component& ca = labels.components[a.component];
                  const Component& cb = labels.components[b.component];
                  return ca.y0 != cb.y0 ? ca.y0 < cb.y0 : ca.firstX < cb.firstX;
              });
    // Each one's rows from its runs, and the runs in each row counted again:
    // the count kept while labelling may be too high.
    size_t kept = 0, rows = 0;
    std::vector<int32_t> runsInRow;
    for (const ChosenComponent& chosen : extents.chosen) {
        Component& c = labels.components[chosen.component];
        const size_t boxRows = size_t(c.y1 - c.y0 + 1);
        extents.left.resize(rows + boxRows);
        extents.right.resize(rows + boxRows);
        std::fill(extents.left.begin() + rows, extents.left.end(), width);
        std::fill(extents.right.begin() + rows, extents.right.end(), -1);
        runsInRow.assign(boxRows, 0);
        // The chain is a few stretches of rising runs (one for each component
        // joined), so the row is searched for only where a stretch starts.
        int32_t y = 0, previous = -1;
        for (int32_t run = c.first; run >= 0; previous = run, run = labels.runs[run].next) {
            if (run < previous || previous < 0)
                y = labels.RowOf(run);
            else
                while (labels.rowStart[y + 1] <= run) ++y;
            const size_t row = size_t(y - c.y0);
            extents.left[rows + row] = std::min(extents.left[rows + row], labels.runs[run].x0);
            extents.right[rows + row] =
                std::max(extents.right[rows + row], labels.runs[run].x1 - 1);
            ++runsInRow[row];
        }
        c.mostRunsInARow = *std::max_element(runsInRow.begin(), runsInRow.end());
        if (c.mostRunsInARow < kMinRunsInSomeRow) continue;
        extents.chosen[kept++] = {chosen.component, rows};
        rows += boxRows;
    }
    extents.chosen.resize(kept);
    extents.left.resize(rows);
    extents.right.resize(rows);
}

// A region found, with the place of its component's first pixel.
struct FoundRegion {
    int32_t y0, x0;
    bcrDetectedInfo region;
};

// The closed components of `labels` that may be symbols, each tested; a
// region for each symbol. Stops adding once `found` holds `mostFound`.
int32_t FindInComponents(const bcrCGreyImage& image, const BlockThresholds& thresholds,
                         RunComponents& labels, int32_t level, size_t mostFound,
                         std::vector<FoundRegion>& found) {
    RowExtents extents;
    ExtentsOfChosen(labels, image.Width(), image.Height(), extents);
    const SymbolTest test(image, thresholds);
    std::vector<PointD> points, hull;
    std::vector<Rectangle> rectangles, small;
    for (size_t i = 0; i < extents.chosen.size() && found.size() < mostFound; ++i) {
        if (i % kComponentsPerPoll == 0 && bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const Component& c = labels.components[extents.chosen[i].component];
        const size_t first = extents.chosen[i].firstRow;
        HullOfRows(&extents.left[first], &extents.right[first], size_t(c.y1 - c.y0 + 1), c.y0,
                   points, hull);
        if (hull.size() < 3) continue;
        SmallRectangles(hull, rectangles, small);
        for (const Rectangle& rect : small) {
            if (!HasSymbolProportions(rect, c.pixels) || !HasThreeCornersOnHull(rect, hull))
                continue;
            Rectangle matched;
            double pitch = 0;
            if (!test.IsDataMatrix(rect, c.dark, &matched, &pitch)) continue;
            found.push_back({c.y0, c.firstX, RegionAround(matched, pitch, level)});
            break;
        }
    }
    return BCR_OK;
}

// Labels the image stretch by stretch within the budget, testing the
// components of each stretch that have closed; the regions in the order of
// their components' first pixels, row by row.
int32_t FindInStretches(const bcrCGreyImage& image, const BlockThresholds& thresholds,
                        RunComponents& labels, int32_t level, const bcrFinderMemory& memory,
                        bcrFinderMemory* report, std::vector<bcrDetectedInfo>& out) {
    const size_t budget =
        memory.budget != 0
            ? memory.budget
            : std::max(kLeastDefaultBudget, size_t(image.Width()) * size_t(image.Height()));
    labels.Start(image, budget / kLabelShareOfBudget);
    // The regions take up to a quarter of what the labels may.
    const size_t mostFound = labels.Budget() / 4 / sizeof(FoundRegion);
    std::vector<FoundRegion> found;
    int32_t givenUp = 0;
    for (;;) {
        int32_t status = labels.LabelRows(image, thresholds);
        if (status != BCR_OK) return status;
        const bool done = labels.Done();
        if (!done) labels.MarkOpen();
        status = FindInComponents(image, thresholds, labels, level, mostFound, found);
        if (status != BCR_OK) return status;
        if (found.size() >= mostFound) ++givenUp;
        if (done || found.size() >= mostFound) break;
        labels.DropClosed();
        if (labels.GiveUpWhenFull()) ++givenUp;
    }
    std::stable_sort(found.begin(), found.end(), [](const FoundRegion& a, const FoundRegion& b) {
        return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0;
    });
    for (const FoundRegion& f : found) out.push_back(f.region);
    if (report) report->givenUp = givenUp;
    return BCR_OK;
}

}  // namespace

int32_t FindDataMatrixCandidates(const bcrCGreyImage& image, const bcrCBlockRanges& blocks,
                                 int32_t level, std::vector<bcrDetectedInfo>& out,
                                 const bcrFinderMemory& memory, bcrFinderMemory* report) {
    if (report) *report = memory;
    if (image.IsEmpty() || image.Width() < kMinSymbolSide || image.Height() < kMinSymbolSide)
        return BCR_OK;
    if (!blocks.Fits(image)) return BCR_ERR_INVALID_ARG;
    // The runs of a busy page fill megabytes; writing them into memory kept
    // from the thread's previous page is much faster than into fresh pages.
    // Buffers that grew past kMaxKeptRunBytes are given back.
    thread_local RunComponents labels;
    struct GiveBackLarge {
        RunComponents& labels;
        ~GiveBackLarge() {
            if (labels.runs.capacity() * sizeof(Run) > kMaxKeptRunBytes) labels = RunComponents();
        }
    } giveBack{labels};
    try {
        BlockThresholds thresholds;
        const int32_t status = thresholds.Build(blocks);
        if (status != BCR_OK) return status;
        return FindInStretches(image, thresholds, labels, level, memory, report, out);
    } catch (const std::bad_alloc&) {
        labels = RunComponents();
        return BCR_ERR_NO_MEMORY;
    }
}

int32_t FindDataMatrixCandidates(const bcrCGreyImage& image, const bcrCBlockRanges& blocks,
                                 int32_t level, std::vector<bcrDetectedInfo>& out) {
    return FindDataMatrixCandidates(image, blocks, level, out, bcrFinderMemory(), nullptr);
}

int32_t FindDataMatrixCandidates(const bcrCGreyImage& image, int32_t level,
                                 std::vector<bcrDetectedInfo>& out) {
    if (image.IsEmpty() || image.Width() < kMinSymbolSide || image.Height() < kMinSymbolSide)
        return BCR_OK;
    bcrCBlockRanges blocks;
    const int32_t status = blocks.Build(image);
    if (status != BCR_OK) return status;
    return FindDataMatrixCandidates(image, blocks, level, out);
}
