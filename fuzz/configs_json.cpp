// "configs.json" as found on disk: whatever decodes must encode to a file that decodes to the
// same profiles, or a save would change what the user had.

#include <QByteArray>
#include <cstdlib>

#include "data/repositories/configs_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto profiles = decodeConfigs(bytes);
    if (!profiles) return 0;
    const QByteArray saved = encodeConfigs(*profiles);
    const auto again = decodeConfigs(saved);
    if (!again || *again != *profiles || encodeConfigs(*again) != saved) std::abort();
    return 0;
}
