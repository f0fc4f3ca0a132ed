// The composer's requests in the order a job needs them, through one open model file.
#include "compose.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "result_codes.h"
#include "vexo/comcom.h"
#include "vexo/vexohost.h"

namespace vexo::host {

namespace {

// Settings the host passes that the user does not choose.
constexpr int16_t kExtendedForm = -1;  // hostCode of a host record in its extended form
constexpr int16_t kDefaultSetting43 = 99;
constexpr int16_t kMonochrome = 1;   // setting21: black only
constexpr int16_t kThreeColour = 1;  // setting35: no black plane

// Items of the query that stand for QxParm fields: the host hands them to request 4.
constexpr int16_t kMappedItems[] = {1, 3, 4, 5, 10, 19, 20, 21, 22, 35, 38, 39, 41, 43, 44, 45, 46};

// Room for the entries any request may return.
constexpr int kEntryRoom = 200;

// Printer command frame: ESC ( letter, 16-bit parameter length (low byte first), parameters.
constexpr uint8_t kEsc = 0x1b;
constexpr size_t kFrameHead = 5;
constexpr uint8_t kResolutionCommand = 'd';     // ESC ( d: vertical, horizontal resolution, 2 bytes each
constexpr uint8_t kPageFormatCommand = 'p';     // ESC ( p
constexpr size_t kPageFormatLongForm = 46;      // its parameter length when it carries the resolution
constexpr size_t kPageFormatResolutionAt = 12;  // offset of the resolution among its parameters
constexpr int kMinResolution = 60, kMaxResolution = 2880;

const char *RequestName(int16_t code) {
    switch (code) {
        case COMCOM_REQ_MODE_SET:
            return "mode setting";
        case COMCOM_REQ_ITEMS_1001:
            return "default settings";
        case COMCOM_REQ_ITEMS_1002:
            return "setting choices";
        case COMCOM_REQ_MARGIN:
            return "margins";
        case COMCOM_REQ_NATIVE_COMMAND:
            return "native command";
        case COMCOM_REQ_COMMON_PARM:
            return "common parameters";
        default:
            return "request";
    }
}

}  // namespace

ModelFile::ModelFile(const std::string &dir, const std::string &file) : dir_(dir), file_(file) {
    QxParm parm = Parm();
    if (file_.empty() || file_.size() >= sizeof parm.dataFileName || file_.find('/') != std::string::npos)
        throw KitError{VEXO_ERR_ARGUMENT, 0,
                       "model file name '" + file_ + "' must be a plain name of 1 to " +
                           std::to_string(sizeof parm.dataFileName - 1) + " characters"};
    // Opening a FIFO or a device would wait for a writer, or read without end.
    struct stat status;
    const std::string path = dir_ + "/" + file_;
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        throw KitError{VEXO_ERR_MODEL, 0, "model file " + path + " is not a regular file"};
    const int result = CommandComp2Ext_Open(&handle_, &parm);
    if (result != 0 || handle_ == nullptr)
        throw KitError{VEXO_ERR_MODEL, result, "model file " + dir_ + "/" + file_ + " cannot be opened"};
}

ModelFile::~ModelFile() {
    if (handle_ != nullptr) CommandComp2Ext_Close(handle_);
}

QxParm ModelFile::Parm() const {
    QxParm parm;
    std::memset(&parm, 0, sizeof parm);
    std::memcpy(parm.dataFileName, file_.c_str(), std::min(file_.size(), sizeof parm.dataFileName - 1));
    parm.dataDir = dir_.c_str();
    return parm;
}

int ModelFile::Request(HostParm *host, int16_t code, ItemList *list, QxParm *parm) {
    int16_t request = code;
    return CommandComp2Ext(host, &request, list, parm, handle_);
}

HostParm MakeHostParm(const JobChoice &choice) {
    HostParm host;
    std::memset(&host, 0, sizeof host);
    host.hostCode = kExtendedForm;
    host.extHostCode = 0;
    host.mediaType = static_cast<int16_t>(choice.media);
    host.printQuality = static_cast<int16_t>(choice.quality);
    host.paperSize = static_cast<int16_t>(choice.paper);
    host.customWidth = choice.paper == QX_PAPER_CUSTOM ? choice.paperWidth : 0;
    host.customHeight = choice.paper == QX_PAPER_CUSTOM ? choice.paperHeight : 0;
    host.bannerFlag = choice.banner ? 1 : 0;
    host.printHead = static_cast<int16_t>(choice.head);
    host.setting21 = choice.colorMode == VEXO_MONOCHROME ? kMonochrome : 0;
    host.setting35 = choice.colorMode == VEXO_COLOR_NO_BLACK ? kThreeColour : 0;
    host.setting43 = kDefaultSetting43;
    return host;
}

ComposedJob Compose(ModelFile &model, const JobChoice &choice) {
    ComposedJob job;
    job.parm = model.Parm();
    HostParm host = MakeHostParm(choice);
    std::vector<ItemEntry> entries(kEntryRoom);
    std::memset(&job.layout, 0, sizeof job.layout);
    ItemList list{0, entries.data(), &job.layout};
    auto check = [](int result, int16_t request) {
        if (result != 0)
            throw KitError{VEXO_ERR_COMPOSER, result,
                           "CommandComp2 request " + std::to_string(request) + " (" + RequestName(request) +
                               ") failed with " + std::to_string(result) + ": " + ComposerResultText(result)};
    };
    check(model.Request(&host, COMCOM_REQ_COMMON_PARM, &list, &job.parm), COMCOM_REQ_COMMON_PARM);

    // The margins for the job's settings: the mapped items of the completed record.
    int16_t query[QX_QUERY_ITEMS] = {};
    CopyQxParmTOQuery(&job.parm, query);
    list.count = 0;
    for (int16_t item : kMappedItems) entries[list.count++] = ItemEntry{item, query[item], 0};
    job.layout.paperWidth = choice.paperWidth;
    job.layout.paperHeight = choice.paperHeight;
    check(model.Request(&host, COMCOM_REQ_MARGIN, &list, &job.parm), COMCOM_REQ_MARGIN);

    check(model.Request(&host, COMCOM_REQ_NATIVE_COMMAND, &list, &job.parm), COMCOM_REQ_NATIVE_COMMAND);
    job.setup.assign(host.nativeCommand + 1, host.nativeCommand + 1 + host.nativeCommand[0]);

    if (!ResolutionOfSetup(job.setup, &job.xResolution, &job.yResolution))
        job.xResolution = job.yResolution = choice.fallbackResolution;
    job.printableWidth = DotsOf(job.layout.printableWidth, job.xResolution);
    job.printableHeight = DotsOf(job.layout.printableHeight, job.yResolution);
    if (job.printableWidth <= 0 || job.printableHeight <= 0)
        throw KitError{VEXO_ERR_COMPOSER, 0,
                       "the printable area of request 4 (margins) is empty: " +
                           std::to_string(job.layout.printableWidth) + " x " +
                           std::to_string(job.layout.printableHeight) + " hundredths of a millimetre"};
    // Pixel positions travel as 16-bit values.
    if (job.printableWidth > INT16_MAX)
        throw KitError{VEXO_ERR_PAGE, 0,
                       "the printable width of " + std::to_string(job.printableWidth) +
                           " dots exceeds the 32767 that a raster line can have"};
    return job;
}

bool ResolutionOfSetup(const std::vector<uint8_t> &setup, int *xResolution, int *yResolution) {
    bool found = false;
    for (size_t i = 0; i + kFrameHead <= setup.size();) {
        if (setup[i] != kEsc || setup[i + 1] != '(') {
            ++i;  // the model's own command strings need not be frames
            continue;
        }
        const size_t length = setup[i + 3] | setup[i + 4] << 8;
        const uint8_t *p = setup.data() + i + kFrameHead;
        if (i + kFrameHead + length > setup.size()) break;
        auto valid = [](int dpi) { return dpi >= kMinResolution && dpi <= kMaxResolution; };
        if (setup[i + 2] == kResolutionCommand && length == 4) {
            const int y = p[0] << 8 | p[1], x = p[2] << 8 | p[3];
            if (valid(x) && valid(y)) {
                *xResolution = x;
                *yResolution = y;
                return true;  // both axes: nothing better to find
            }
        } else if (setup[i + 2] == kPageFormatCommand && length == kPageFormatLongForm && !found) {
            const int r = p[kPageFormatResolutionAt] << 8 | p[kPageFormatResolutionAt + 1];
            if (valid(r)) {
                *xResolution = *yResolution = r;
                found = true;
            }
        }
        i += kFrameHead + length;
    }
    return found;
}

}  // namespace vexo::host
