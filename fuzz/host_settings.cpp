// The host kit's settings texts on any bytes: "key=value ..." lists through vexo_settings_parse and
// single pairs through vexo_settings_set, with a message buffer of the room the input gives. Every
// answer is documented, the message is terminated inside its room and nothing is written past it.
//
// Input: the message room (0 to 255 bytes), the call (bit 0: one pair, key and value split at the
// first NUL byte), then the text.
#include <memory>
#include <string>

#include "fuzz/fuzz_input.h"
#include "vexo/vexohost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace vexo::fuzz;
    Input in(data, size);
    const size_t room = in.Byte();
    const bool pair = in.Byte() & 1;
    const Bytes rest = in.Rest();
    const std::string text(rest.begin(), rest.end());
    // Exactly the room, so that the address sanitizer sees a byte written past it.
    std::unique_ptr<char[]> message(room > 0 ? new char[room] : nullptr);
    if (room > 0) std::memset(message.get(), 'x', room);
    vexo_settings *settings = vexo_settings_new();
    VEXO_FUZZ_CHECK(settings != nullptr, 0);
    int r;
    if (pair) {
        const size_t nul = text.find('\0');
        const std::string key = text.substr(0, nul);
        const std::string value = nul == std::string::npos ? std::string() : text.substr(nul + 1);
        r = vexo_settings_set(settings, key.c_str(), value.c_str(), message.get(), room);
    } else {
        r = vexo_settings_parse(settings, text.c_str(), message.get(), room);
    }
    VEXO_FUZZ_CHECK(r == VEXO_OK || r == VEXO_ERR_SETTING || r == VEXO_ERR_MEMORY, r);
    if (room > 0) {
        VEXO_FUZZ_CHECK(std::memchr(message.get(), 0, room) != nullptr, room);
        if (r == VEXO_OK) VEXO_FUZZ_CHECK(message[0] == 0, 0);
        if (r != VEXO_OK && room > 1) VEXO_FUZZ_CHECK(message[0] != 0, r);
    }
    vexo_settings_free(settings);
    return 0;
}
