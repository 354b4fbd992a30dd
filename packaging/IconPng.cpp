// Build tool: the window's icon as the PNG files a desktop looks up by size, so that the
// installed icon is always the picture the program itself carries.
//
//   icon-png SOURCE SIZE OUTPUT
//
// The picture is pixel art: it is scaled by whole steps without smoothing, to stay sharp.
#include <QImage>
#include <QString>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: icon-png SOURCE SIZE OUTPUT\n");
    return 2;
  }
  const QImage source(QString::fromLocal8Bit(argv[1]));
  if (source.isNull()) {
    std::fprintf(stderr, "icon-png: cannot read the image %s\n", argv[1]);
    return 1;
  }
  char* end = nullptr;
  const long size = std::strtol(argv[2], &end, 10);
  if (*end != '\0' || size <= 0 || size > 1024 || size % source.width() != 0 ||
      source.width() != source.height()) {
    std::fprintf(stderr, "icon-png: %s is not a whole multiple of the %dx%d picture\n", argv[2],
                 source.width(), source.height());
    return 2;
  }
  const int side = static_cast<int>(size);
  const QImage scaled = source.convertToFormat(QImage::Format_ARGB32)
                            .scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  if (!scaled.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    std::fprintf(stderr, "icon-png: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
