// The composer as a host calls it, for the composer targets: one request or the 7 -> 4 -> 6 job,
// through CommandComp2 (the file opened per request) or the CommandComp2Ext calls (opened once),
// each call checked for a documented answer, output within the host's room and nothing left
// allocated.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "support/alloc_hook.h"
#include "vexo/comcom.h"

namespace vexo::fuzz {

inline bool IsComposerCode(int r) {
    return r == COMCOM_OK || r == COMCOM_ERR_REQUEST || r == COMCOM_ERR_SETTING ||
           r == COMCOM_ERR_NATIVE_SUBSTITUTION || (r <= COMCOM_ERR_OPEN && r >= COMCOM_ERR_UNSUPPORTED);
}

// Entries a host leaves room for after those it sends: 4 for request 10, the most the listed
// tables may give for requests 1, 11 and 12, 200 otherwise.
inline size_t EntryRoom(int16_t request, size_t sent) {
    switch (request) {
        case COMCOM_REQ_ITEMS_1043:
            return std::max<size_t>(4, sent);
        case COMCOM_REQ_MODE_SET:
        case COMCOM_REQ_MODE_ENTRIES:
        case COMCOM_REQ_ITEMS_LISTED:
            return sent + 4000;
        default:
            return std::max<size_t>(200, sent);
    }
}

enum class Calls { kPerRequest, kOpenedOnce };

// The host's records, each in a block of exactly its size so that the address sanitizer sees a
// byte written past it.
class ComposerHost {
  public:
    ComposerHost(const HostParm &host, const QxParm &parm, const std::vector<ItemEntry> &entries,
                 const LayoutBlock &layout)
        : host_(new HostParm(host)),
          parm_(new QxParm(parm)),
          layout_(new LayoutBlock(layout)),
          entries_(entries) {}

    // One request, with the entry array sized for it. Answers the composer's result.
    int Request(int16_t code, Calls calls, FILE *file) {
        const size_t sent = entries_.size();
        const size_t room = EntryRoom(code, sent);
        std::unique_ptr<ItemEntry[]> array(new ItemEntry[room]);
        std::memset(array.get(), 0x5A, room * sizeof(ItemEntry));
        std::copy(entries_.begin(), entries_.end(), array.get());
        ItemList list{static_cast<int16_t>(sent), array.get(), layout_.get()};
        int16_t request = code;
        const int32_t before = VexoTestLiveAllocations();
        const int rc = calls == Calls::kOpenedOnce
                           ? CommandComp2Ext(host_.get(), &request, &list, parm_.get(), file)
                           : CommandComp2(host_.get(), &request, &list, parm_.get());
        VEXO_FUZZ_CHECK(IsComposerCode(rc), rc);
        VEXO_FUZZ_CHECK(VexoTestLiveAllocations() == before, code);
        VEXO_FUZZ_CHECK(list.count >= 0 && static_cast<size_t>(list.count) <= room, list.count);
        if (code == COMCOM_REQ_NATIVE_COMMAND && rc == COMCOM_OK)
            VEXO_FUZZ_CHECK(host_->nativeCommand[0] <= 254, host_->nativeCommand[0]);
        // The next request sees what this one answered, as a host passing the list on would.
        if (rc == COMCOM_OK) entries_.assign(array.get(), array.get() + std::min<size_t>(list.count, 400));
        return rc;
    }

    // The requests in order through one style of calls; stops at the first failure when `job`.
    void Run(const std::vector<int16_t> &requests, Calls calls, bool job) {
        FILE *file = nullptr;
        if (calls == Calls::kOpenedOnce) {
            const int32_t before = VexoTestLiveAllocations();
            const int opened = CommandComp2Ext_Open(&file, parm_.get());
            VEXO_FUZZ_CHECK(IsComposerCode(opened), opened);
            if (opened != COMCOM_OK) {
                VEXO_FUZZ_CHECK(file == nullptr, 0);
                VEXO_FUZZ_CHECK(VexoTestLiveAllocations() == before, 0);
                return;
            }
        }
        for (int16_t code : requests) {
            if (Request(code, calls, file) != COMCOM_OK && job) break;
            // Request 4 reads the query items of the record request 7 completed.
            if (job && code == COMCOM_REQ_COMMON_PARM) MapParmToEntries();
        }
        if (file != nullptr) CommandComp2Ext_Close(file);
    }

    const HostParm &host() const { return *host_; }

  private:
    void MapParmToEntries() {
        static constexpr int16_t kMapped[] = {1, 3, 4, 5, 10, 19, 20, 21, 22, 35, 38, 39, 41, 43, 44, 45, 46};
        int16_t query[QX_QUERY_ITEMS] = {};
        CopyQxParmTOQuery(parm_.get(), query);
        entries_.clear();
        for (int16_t item : kMapped) entries_.push_back(ItemEntry{item, query[item], 0});
    }

    std::unique_ptr<HostParm> host_;
    std::unique_ptr<QxParm> parm_;
    std::unique_ptr<LayoutBlock> layout_;
    std::vector<ItemEntry> entries_;
};

// The host record of a job in its extended form, as the reference host makes it.
inline HostParm JobHostParm(int16_t media, int16_t quality, int16_t paper, int16_t setting21,
                            int16_t setting35, int16_t banner) {
    HostParm h;
    std::memset(&h, 0, sizeof h);
    h.hostCode = -1;
    h.mediaType = media;
    h.printQuality = quality;
    h.paperSize = paper;
    h.customWidth = paper == QX_PAPER_CUSTOM ? 10000 : 0;
    h.customHeight = paper == QX_PAPER_CUSTOM ? 15000 : 0;
    h.bannerFlag = banner;
    h.setting21 = setting21;
    h.setting35 = setting35;
    h.setting43 = 99;
    return h;
}

inline QxParm ModelParm(const std::string &dir, const char *file) {
    QxParm p;
    std::memset(&p, 0, sizeof p);
    std::strncpy(p.dataFileName, file, sizeof p.dataFileName - 1);
    p.dataDir = dir.c_str();
    return p;
}

inline LayoutBlock PaperLayout(int32_t width, int32_t height) {
    LayoutBlock l;
    std::memset(&l, 0, sizeof l);
    l.paperWidth = width;
    l.paperHeight = height;
    return l;
}

}  // namespace vexo::fuzz
