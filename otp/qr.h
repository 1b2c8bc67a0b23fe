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

enum class QrLevel { kLow, kMedium };  // error correction: 7 % or 15 % of it may be lost

// The QR code of `text`; nothing when the text is too long for any QR code.
std::optional<QrCode> EncodeQr(const std::string& text, QrLevel level = QrLevel::kMedium);

// The lines QrForTerminal draws.
int TerminalLines(const QrCode& qr);

// Two rows of modules per line of text (half-block characters), with the
// quiet zone around them; dark modules are drawn, as ink on paper. `colors`
// adds the terminal's codes for black on white from its fixed 256-colour
// table, which colour themes do not change, so that it scans the same on a
// terminal with light letters on dark and with dark letters on light.
std::string QrForTerminal(const QrCode& qr, bool colors);

// An 8-bit grey PNG image, `modulePixels` pixels per module and the quiet
// zone; empty when libpng fails.
std::string QrAsPng(const QrCode& qr, int modulePixels);

}  // namespace krv::otp

#endif  // KRV_OTP_QR_H_
