// QR codes through libqrencode, PNG through libpng's simplified API.
#include "otp/qr.h"

#include <png.h>
#include <qrencode.h>

#include <cstring>

namespace krv::otp {
namespace {

// The four modules of light around a QR code that its standard asks for.
constexpr int kQuietZone = 4;

}  // namespace

std::optional<QrCode> EncodeQr(const std::string& text, QrLevel level) {
  QRcode* encoded = QRcode_encodeString(
      text.c_str(), 0, level == QrLevel::kLow ? QR_ECLEVEL_L : QR_ECLEVEL_M, QR_MODE_8, 1);
  if (encoded == nullptr) return std::nullopt;
  QrCode qr;
  qr.size = encoded->width;
  qr.dark.resize(static_cast<std::size_t>(qr.size) * qr.size);
  // Bit 0 of each byte is the module's colour; the others say what the
  // module is for.
  for (std::size_t i = 0; i < qr.dark.size(); ++i) qr.dark[i] = encoded->data[i] & 1;
  QRcode_free(encoded);
  return qr;
}

int TerminalLines(const QrCode& qr) {
  return (qr.size + 2 * kQuietZone + 1) / 2;
}

std::string QrForTerminal(const QrCode& qr, bool colors) {
  static const char* const kGlyphs[4] = {" ", "\u2584", "\u2580", "\u2588"};  // by top, bottom
  const int first = -kQuietZone;
  const int last = qr.size + kQuietZone;  // one past the end
  std::string text;
  for (int y = first; y < last; y += 2) {
    // Black (16) letters on white (231).
    if (colors) text += "\033[38;5;16;48;5;231m";
    for (int x = first; x < last; ++x) {
      const bool topDark = qr.Dark(x, y);
      const bool bottomDark = y + 1 < last && qr.Dark(x, y + 1);
      text += kGlyphs[(topDark ? 2 : 0) + (bottomDark ? 1 : 0)];
    }
    if (colors) text += "\033[0m";
    text += "\n";
  }
  return text;
}

std::string QrAsPng(const QrCode& qr, int modulePixels) {
  const int side = (qr.size + 2 * kQuietZone) * modulePixels;
  std::vector<png_byte> pixels(static_cast<std::size_t>(side) * side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      pixels[static_cast<std::size_t>(y) * side + x] =
          qr.Dark(x / modulePixels - kQuietZone, y / modulePixels - kQuietZone) ? 0 : 255;

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(side);
  image.height = static_cast<png_uint_32>(side);
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return "";
  std::string png(size, '\0');
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return "";
  }
  png.resize(size);
  return png;
}

}  // namespace krv::otp
