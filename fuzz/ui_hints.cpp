// The UI hints file: any bytes give hints within their limits, never an empty text.

#include "data/ui_hints.h"

#include <QByteArray>
#include <cstdlib>

// An abort is what the fuzzer records as a crash, so a broken limit becomes a finding with its
// input saved.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const UiHints hints = UiHints::fromJson(bytes);
    for (const QString* text :
         {&hints.namePlaceholder, &hints.hostPlaceholder, &hints.portPlaceholder, &hints.brandName,
          &hints.statusBrand, &hints.brandTagline, &hints.updateTitle, &hints.updateBody,
          &hints.updateLater, &hints.updateNow}) {
        // Trimmed first, so a text of spaces alone fails too.
        if (text->trimmed().isEmpty()) std::abort();
    }
    // The loop below would pass an empty list unnoticed.
    if (hints.namePresets.isEmpty()) std::abort();
    for (const QString& preset : hints.namePresets) {
        if (preset.trimmed().isEmpty()) std::abort();
    }
    if (hints.splashMinMs < 0 || hints.splashMinMs > 10000) std::abort();
    // Both ends are allowed: 576 and 9000 pass, 575 and 9001 abort.
    if (hints.defaultMtu < 576 || hints.defaultMtu > 9000) std::abort();
    return 0;
}
