// QR codes of a text (libqrencode), drawn for a terminal or as a PNG image
// (libpng), for a phone app to take in a secret in one look.
#ifndef KRV_OTP_QR_H_
#define KRV_OTP_QR_H_

#include <optional>
#include <string>
#include <vector>

namespace krv::otp {

struct QrCode {
  int size = 0;            // modules per side, without the quiet zone
  std::vector<bool> dark;  // row by row
  bool Dark(int x, int y) const {
    return x >= 0 && y >= 0 && x < size && y < size && dark[y * size + x];
  }
};

// The QR code of `text` at error correction level M; nothing when the text
// is too long for any QR code.
std::optional<QrCode> EncodeQr(const std::string& text);

// Two rows of modules per line of text, with the quiet zone around them;
// light modules are drawn, as on a terminal with light letters on dark.
// `colors` adds the terminal's codes for exactly that, so that a terminal
// with dark letters on light shows it the right way round too.
std::string QrForTerminal(const QrCode& qr, bool colors);

// An 8-bit grey PNG image, `modulePixels` pixels per module and the quiet
// zone; empty when libpng fails.
std::string QrAsPng(const QrCode& qr, int modulePixels);

}  // namespace krv::otp

#endif  // KRV_OTP_QR_H_
