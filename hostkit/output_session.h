// The output library's context for one job: open, page set-up and the planes it reports, every
// output list sent in order through the write callback and acknowledged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kit_error.h"
#include "vexo/qxoutput.h"
#include "vexo/qxparm.h"
#include "vexo/vexohost.h"

namespace vexo::host {

class OutputSession {
  public:
    OutputSession();  // throws KitError
    ~OutputSession();
    OutputSession(const OutputSession &) = delete;
    OutputSession &operator=(const OutputSession &) = delete;

    // OutputInitTwo once, then OutputInitPart for each page. Throw KitError.
    void InitJob(const QxParm &parm);
    void InitPage(const QxParm &parm, int page);

    // The page set-up's planes in stream order; answers their count (0 for a mode without planes).
    int Planes(vexo_plane planes[VEXO_MAX_PLANES]) const;
    int planeMode() const { return Record().planeMode; }
    int bandHeight() const { return Record().bandHeight; }

    // Where the bytes go: answers 0 to go on.
    using Write = int (*)(void *user, const void *data, size_t length);
    void SetWriter(Write write, void *user) {
        write_ = write;
        user_ = user;
    }

    // The calls that hand back an output list; each list is sent and acknowledged. Throw KitError.
    void Produce(const QxRasterInfo &info, int page, int line);
    void Flush(int page);
    void FormFeed(int32_t position, int page);

    // Sends bytes of the kit's own (the set-up run).
    void Send(const void *data, size_t length);

  private:
    const QxOutputContext &Record() const { return *static_cast<const QxOutputContext *>(handle_); }
    // A call and where it was, named only when something fails: lines go by without allocating.
    struct Call {
        const char *name;
        int page, line;  // page 0: the end of a banner job; line -1: none
        std::string Name() const;
    };
    void SendList(void *list, const Call &call);
    [[noreturn]] void Fail(const std::string &call, int result);

    void *handle_ = nullptr;
    Write write_ = nullptr;
    void *user_ = nullptr;
};

}  // namespace vexo::host
