#include "data/replace_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

std::optional<QString> replaceFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Unbuffered, because a buffered QSaveFile takes a short write at commit for success and
    // renames the truncated file into place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.error() != QFileDevice::NoError
                                   ? file.errorString()
                                   : QStringLiteral("short write (disk full?)");
        file.cancelWriting();
        return reason;
    }
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

void removeStaleTemporaries(const QString& path, const QDateTime& before) {
    const QFileInfo target(path);
    // QSaveFile names its temporary file after the target plus six random letters of both
    // cases; a suffix in one case only ("backup", "BACKUP") is a person's name for a copy.
    const QRegularExpression ours(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(target.fileName()) +
        QStringLiteral("\\.(?=[A-Za-z]*[a-z])(?=[A-Za-z]*[A-Z])[A-Za-z]{6}")));
    const QFileInfoList entries =
        target.dir().entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (!ours.match(entry.fileName()).hasMatch()) continue;
        if (entry.metadataChangeTime() >= before) continue;
        QFile::remove(entry.filePath());
    }
}
