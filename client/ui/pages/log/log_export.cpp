/*
 * Encodes the text and writes it through QSaveFile, which puts the new content in the target's
 * place only at commit.
 */
#include "ui/pages/log/log_export.h"

#include <QSaveFile>

QString writeTextFile(const QString& path, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    QSaveFile file(path);
    // Unbuffered: a buffered QSaveFile takes a short write at commit for success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        // A short write may come without an error set, and errorString would then name no cause.
        const QString reason = file.error() != QFileDevice::NoError
                                   ? file.errorString()
                                   : QStringLiteral("short write (disk full?)");
        file.cancelWriting();
        return reason;
    }
    if (!file.commit()) return file.errorString();
    return {};
}
