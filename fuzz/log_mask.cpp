// Messages the client logs, masked before they are kept: no value of a password, pwd or token
// key survives, and masking what is already masked changes nothing.
// Input: [form][text], the text read as UTF-8 or, for odd forms, as raw UTF-16 (lone
// surrogates included).

#include <QRegularExpression>
#include <QString>
#include <cstdlib>
#include <cstring>

#include "data/sources/log_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const qsizetype len = static_cast<qsizetype>(size - 1);
    QString message;
    if (data[0] & 1) {
        message = QString(len / 2, Qt::Uninitialized);
        std::memcpy(message.data(), text, static_cast<size_t>(len / 2) * 2);
    } else {
        message = QString::fromUtf8(text, len);
    }
    const QString masked = maskSecrets(message);
    if (maskSecrets(masked) != masked) std::abort();

    // Every key left with a value shows only the mask.
    static const QRegularExpression secret(
        QStringLiteral("(password|pwd|token)=(\\S+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    for (auto it = secret.globalMatch(masked); it.hasNext();) {
        if (it.next().captured(2) != QStringLiteral("***")) std::abort();
    }
    return 0;
}
