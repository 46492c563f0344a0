// Writes the brand mark at the icon theme's sizes: <out>/<N>x<N>/apps/<name>.png for each N.
#include <QDir>
#include <QImage>
#include <cstdio>
#include <cstdlib>

// Sizes are handled in the order given, and the first failure ends the run; icons already written
// stay. Status 2 means wrong usage, 1 a failed read, size or write.
int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: icon_sizes <mark.png> <out dir> <name> <size>...\n");
        return 2;
    }
    const QImage mark(QString::fromLocal8Bit(argv[1]));
    if (mark.isNull()) {
        std::fprintf(stderr, "icon_sizes: cannot read %s\n", argv[1]);
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        // Text that is no number reads as 0 and is refused here. The upper limit avoids enlarging:
        // a 512 pixel mark gives 512 but not 513.
        if (size <= 0 || size > mark.width()) {
            std::fprintf(stderr, "icon_sizes: no icon of size %s from a %d pixel mark\n", argv[i],
                         mark.width());
            return 1;
        }
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString file = out.filePath(folder + '/' + name + QStringLiteral(".png"));
        const QImage icon =
            mark.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The folder comes first, because saving an image does not create missing directories.
        if (!out.mkpath(folder) || !icon.save(file, "PNG")) {
            std::fprintf(stderr, "icon_sizes: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
