// The host's side of both libraries: the composer's requests in the order a job needs them, and
// the output library's call sequence per page with every output list sent and acknowledged.
#include "host.h"

#include <algorithm>
#include <cstring>

#include "render.h"
#include "result_codes.h"
#include "vexo/comcom.h"
#include "vexo/qxoutput.h"
#include "vexo/qxvs.h"

namespace vexo::tools {

namespace {

// Composer request codes.
constexpr int16_t kRequestMargins = 4;
constexpr int16_t kRequestNativeCommand = 6;
constexpr int16_t kRequestCommonParameters = 7;

// Items of the query that stand for QxParm fields: the host hands them to request 4.
constexpr int16_t kMappedItems[] = {1, 3, 4, 5, 10, 19, 20, 21, 22, 35, 38, 39, 41, 43, 44, 45, 46};

// Room for the entries any request may return.
constexpr int kEntryRoom = 200;

// Hundredths of a millimetre per inch.
constexpr int64_t kHundredthsPerInch = 2540;

// The request number and its purpose go into the message because all requests share the one entry
// point, CommandComp2.
void CheckComposer(int result, int16_t request, const char *what) {
    if (result != 0)
        throw JobFailure("CommandComp2 request " + std::to_string(request) + " (" + what + ")", result,
                         ComposerCodeMeaning(result));
}

// `expected` is a parameter because success is not the same number everywhere: OutputOpen answers
// QXOUT_OPENED, the other calls checked here 0.
void CheckOutput(int result, int expected, const std::string &call) {
    if (result != expected) throw JobFailure(call, result, OutputCodeMeaning(result, call));
}

// CommandComp2 takes the request code through a non-const pointer, so it gets the address of a
// local copy and the constants stay untouched.
int Request(HostParm *host, int16_t code, ItemList *list, QxParm *parm) {
    int16_t request = code;
    return CommandComp2(host, &request, list, parm);
}

// The output context, closed whatever happens.
class OutputContext {
  public:
    // If the check throws, the constructor has not finished and the destructor does not run, so
    // OutputClose is called only for a context that was reported open.
    OutputContext() { CheckOutput(OutputOpen(&handle_), QXOUT_OPENED, "OutputOpen"); }
    // The result is dropped: this also runs while a JobFailure unwinds the stack, where a second
    // exception would end the program.
    ~OutputContext() { OutputClose(&handle_); }
    void **handle() { return &handle_; }
    // A read-only view of the record behind the handle. PrintImages takes the plane mode, pixel
    // shifts and band height from it.
    const QxOutputContext &record() const { return *static_cast<const QxOutputContext *>(handle_); }

  private:
    void *handle_ = nullptr;
};

// Sends every item of an output list in order, then acknowledges the list.
void SendAndComplete(void **context, void *listHandle, const StreamWriter &write) {
    // A result of 0 does not prove there is a list, so the handle is tested before it is locked
    // and read.
    if (listHandle == nullptr) throw JobFailure("an output call succeeded but handed back no output list");
    const auto *list = static_cast<const QxOutputList *>(QXVSLockHNDL(listHandle));
    for (int16_t i = 0; i < list->itemCount; ++i) {
        const QxOutputItem &item = list->items[i];
        // The byte count is a 16-bit field; band buffers may exceed 32767 bytes.
        write(item.buffer, static_cast<uint16_t>(item.byteCount));
    }
    // The items are read only between lock and unlock, and the list is acknowledged after its last
    // item has been written.
    QXVSUnlockHNDL(listHandle);
    CheckOutput(OutputComplete(context), 0, "OutputComplete");
}

int DepthOfShift(int16_t pixelShift) {
    // The shift is the one that turns a pixel index into a byte index: 3 means 8 pixels to a byte
    // and gives 1 bit, 2 gives 2 bits, 1 gives 4.
    return 8 >> pixelShift;
}

}  // namespace

ComposedJob ComposeJob(const JobSettings &settings) {
    ComposedJob job;
    std::string error;
    // Settings that cannot be turned into a record surface as std::invalid_argument, before any
    // composer request is made.
    if (!MakeQxParm(settings, &job.parm, &error)) throw std::invalid_argument(error);
    HostParm host = MakeHostParm(settings);
    std::vector<ItemEntry> entries(kEntryRoom);
    std::memset(&job.layout, 0, sizeof job.layout);
    // One list serves all three requests. It holds the raw pointer to the entries, so the vector
    // must not grow or be reassigned while requests are still to come.
    ItemList list{0, entries.data(), &job.layout};

    // This request comes first because it completes job.parm, from which the margin items below
    // are copied.
    CheckComposer(Request(&host, kRequestCommonParameters, &list, &job.parm), kRequestCommonParameters,
                  "common parameters");

    // The margins for the job's settings: the mapped items of the completed record.
    int16_t query[QX_QUERY_ITEMS] = {};
    CopyQxParmTOQuery(&job.parm, query);
    // The entries are reused from the start, so that nothing the first request listed is passed on
    // with the mapped items.
    list.count = 0;
    // `query` is indexed by item number, so item 19 takes its value from query[19].
    for (int16_t item : kMappedItems) entries[list.count++] = ItemEntry{item, query[item], 0};
    // The paper size goes into the layout block before the margins request; the printable size is
    // read back from the same block afterwards.
    job.layout.paperWidth = settings.paperWidth;
    job.layout.paperHeight = settings.paperHeight;
    CheckComposer(Request(&host, kRequestMargins, &list, &job.parm), kRequestMargins, "margins");

    CheckComposer(Request(&host, kRequestNativeCommand, &list, &job.parm), kRequestNativeCommand,
                  "native command");
    // Element 0 holds the length of the run and is not part of it: with 3 there, elements 1 to 3
    // are copied.
    job.setupCommands.assign(host.nativeCommand + 1, host.nativeCommand + 1 + host.nativeCommand[0]);

    // The resolution is read from the set-up run, so the page is measured in the dots the printer
    // is told to use; the fallback applies only when the run yields none.
    if (!ResolutionOfSetup(job.setupCommands, &job.xResolution, &job.yResolution))
        job.xResolution = job.yResolution = settings.fallbackResolution;
    // Rounded down, so the raster never exceeds the printable area: 20320 hundredths at 600 dpi
    // are 20320 * 600 / 2540 = 4800 dots. The product is formed in 64 bits to keep it from
    // overflowing.
    job.pageWidth =
        static_cast<int>(int64_t{job.layout.printableWidth} * job.xResolution / kHundredthsPerInch);
    job.pageHeight =
        static_cast<int>(int64_t{job.layout.printableHeight} * job.yResolution / kHundredthsPerInch);
    if (job.pageWidth <= 0 || job.pageHeight <= 0)
        throw JobFailure("the printable area of request 4 (margins) is empty: " +
                         std::to_string(job.layout.printableWidth) + " x " +
                         std::to_string(job.layout.printableHeight) + " hundredths of a millimetre");
    // Pixel positions travel as 16-bit values.
    if (job.pageWidth > INT16_MAX)
        throw JobFailure("the printable width of " + std::to_string(job.pageWidth) +
                         " dots exceeds the 32767 that a raster line can have");
    return job;
}

void PrintImages(const ComposedJob &job, const std::vector<RgbImage> &images, bool banner,
                 const StreamWriter &write, const ProgressReport &progress, const PlaneReport &report,
                 std::vector<PagePlanes> *planes) {
    // The set-up run has to precede everything the output library lists, so it is written before
    // the context is even opened.
    write(job.setupCommands.data(), job.setupCommands.size());
    OutputContext output;
    CheckOutput(OutputInitTwo(output.handle(), &job.parm, QX_OUTPUT_MODEL), 0, "OutputInitTwo");
    const int pages = static_cast<int>(images.size());
    for (int page = 0; page < pages; ++page) {
        const std::string pageName = " (page " + std::to_string(page + 1) + ")";
        CheckOutput(OutputInitPart(output.handle(), &job.parm), 0, "OutputInitPart" + pageName);
        // Read after OutputInitPart, since that call sets up the planes; formats and depths are
        // therefore worked out anew for each page.
        const QxOutputContext &context = output.record();
        const std::vector<Ink> inks = InksOfPlaneMode(context.planeMode, context.inputPlanes);
        // The ink order is also the index into context.planes and info.planes, so the two counts
        // must agree exactly.
        if (inks.empty() || inks.size() != static_cast<size_t>(context.inputPlanes))
            throw JobFailure("OutputInitPart" + pageName + " set up plane mode " +
                             std::to_string(context.planeMode) + ", which has no planes to print");
        std::vector<PlaneFormat> formats;
        std::vector<int> depths;
        for (size_t p = 0; p < inks.size(); ++p) {
            formats.push_back({inks[p], DepthOfShift(context.planes[p].pixelShift)});
            depths.push_back(formats.back().depth);
        }
        if (report) report(page + 1, PlaneLetters(context.planeMode), depths);

        const RgbImage &image = images[page];
        PageRenderer renderer(image,
                              FitImage(image.width, image.height, job.pageWidth, job.pageHeight,
                                       job.xResolution, job.yResolution),
                              formats);
        PagePlanes *dump = nullptr;
        if (planes != nullptr) {
            // The pointer is taken afresh for each page, because growing the vector may move the
            // earlier elements.
            dump = &planes->emplace_back();
            dump->width = job.pageWidth;
            dump->height = job.pageHeight;
            for (const auto &f : formats) {
                dump->depths.push_back(f.depth);
                // Levels start at 0, so lines and planes skipped below remain blank in the dump.
                dump->levels.emplace_back(static_cast<size_t>(job.pageWidth) * job.pageHeight, 0);
            }
        }
        // Progress is reported once per tenth of the page; -1 makes the first line report 0
        // percent. The loop ends at 99 at most, and 100 follows once the page's last list is sent.
        int reported = -1;
        for (int y = 0; y < job.pageHeight; ++y) {
            const std::vector<PlaneLine> &lines = renderer.Render(y);
            const int percent = static_cast<int>(int64_t{y} * 100 / job.pageHeight);
            if (progress && percent / 10 != reported) {
                reported = percent / 10;
                progress(page + 1, pages, percent);
            }
            // Lines without dots are left out: the library fills them in as blank.
            if (std::none_of(lines.begin(), lines.end(), [](const PlaneLine &l) { return l.dots; })) continue;
            QxRasterInfo info;
            // Zeroing the whole record leaves the planes this page does not use with null data.
            std::memset(&info, 0, sizeof info);
            info.rasterNumber = y;
            for (size_t p = 0; p < lines.size(); ++p) {
                // A line is sent as soon as one plane has dots; the planes without any then pass
                // null.
                info.planes[p].data = lines[p].dots ? lines[p].data : nullptr;
                // The narrowing is lossless because ComposeJob refuses pages wider than 32767
                // dots.
                info.planes[p].startPixel = static_cast<int16_t>(lines[p].start);
                info.planes[p].endPixel = static_cast<int16_t>(lines[p].end);
                info.planes[p].endMargin = 0;
                if (dump != nullptr && lines[p].dots) {
                    uint8_t *row = dump->levels[p].data() + static_cast<size_t>(y) * job.pageWidth;
                    const int depth = formats[p].depth;
                    // Unpacks the most significant bits first. At depth 2, pixel 5 starts at bit
                    // 10: byte 1, shifted right by 8 - 2 - 2 = 4, masked with 3.
                    for (int x = lines[p].start; x < lines[p].end; ++x) {
                        const int bit = x * depth;
                        row[x] = (lines[p].data[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
                    }
                }
            }
            void *list = nullptr;
            CheckOutput(OutputProduceTwo(output.handle(), &info, &list), 0,
                        "OutputProduceTwo" + pageName + " at raster " + std::to_string(y));
            SendAndComplete(output.handle(), list, write);
        }
        void *list = nullptr;
        if (banner) {
            // The next page starts after the band that holds this page's last line.
            const int band = std::max<int>(1, output.record().bandHeight);
            // Rounded up to a whole band: 100 lines with bands of 24 give 123 / 24 * 24 = 120. A
            // band height of 0 counts as 1, which avoids a division by zero.
            const int32_t position = (job.pageHeight + band - 1) / band * band;
            CheckOutput(OutputFormFeed(output.handle(), &list, position), 0, "OutputFormFeed" + pageName);
        } else {
            CheckOutput(OutputFlush(output.handle(), &list), 0, "OutputFlush" + pageName);
        }
        SendAndComplete(output.handle(), list, write);
        if (progress) progress(page + 1, pages, 100);
    }
    if (banner) {
        // The end of the roll.
        void *list = nullptr;
        // Banner pages end with a form feed instead of a flush, so the single flush comes after
        // the last page.
        CheckOutput(OutputFlush(output.handle(), &list), 0, "OutputFlush (end of the banner job)");
        SendAndComplete(output.handle(), list, write);
    }
}

}  // namespace vexo::tools
