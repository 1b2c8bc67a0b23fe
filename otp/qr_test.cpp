// The QR code drawn for a terminal: the half-blocks give back exactly the
// code's modules with the light quiet zone, dark drawn as ink, and a key's
// URI fits a terminal of 24 lines.
#include "otp/qr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace krv::otp {
namespace {

// The modules the text shows, row by row: a glyph is two modules, the
// foreground (ink) dark.
std::vector<std::vector<bool>> Drawn(const std::string& text) {
  std::vector<std::vector<bool>> rows;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    std::vector<bool> top;
    std::vector<bool> bottom;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == '\033') {
        i = line.find('m', i) + 1;
        continue;
      }
      if (line[i] == ' ') {
        top.push_back(false);
        bottom.push_back(false);
        ++i;
        continue;
      }
      const std::string glyph = line.substr(i, 3);
      top.push_back(glyph == "\u2580" || glyph == "\u2588");
      bottom.push_back(glyph == "\u2584" || glyph == "\u2588");
      i += 3;
    }
    rows.push_back(top);
    rows.push_back(bottom);
  }
  return rows;
}

TEST(Qr, TheTerminalDrawingIsTheCodeInInkOnALightQuietZone) {
  const std::string uri =
      "otpauth://hotp/JA1XYZ:JA1SOP?secret=724LKXTP4HYEVKW755AJSDNHKIVIO374&issuer=JA1XYZ&"
      "counter=0";
  const std::optional<QrCode> qr = EncodeQr(uri, QrLevel::kLow);
  ASSERT_TRUE(qr);
  for (const bool colors : {false, true}) {
    const std::string text = QrForTerminal(*qr, colors);
    if (colors) {
      EXPECT_EQ(text.rfind("\033[38;5;16;48;5;231m", 0), 0u) << "black on white";
      EXPECT_NE(text.find("\033[0m\n"), std::string::npos);
    } else {
      EXPECT_EQ(text.find('\033'), std::string::npos);
    }
    const std::vector<std::vector<bool>> drawn = Drawn(text);
    const int side = qr->size + 8;
    ASSERT_GE(static_cast<int>(drawn.size()), side);
    for (int y = 0; y < side; ++y) {
      ASSERT_EQ(static_cast<int>(drawn[y].size()), side) << y;
      for (int x = 0; x < side; ++x)
        EXPECT_EQ(drawn[y][x], qr->Dark(x - 4, y - 4)) << x << "," << y;
    }
  }
  EXPECT_LE(TerminalLines(*qr), 23);
  EXPECT_EQ(TerminalLines(*qr), (qr->size + 9) / 2);
}

}  // namespace
}  // namespace krv::otp
