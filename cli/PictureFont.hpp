#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quendal::cli {

// Where the picture's labels take their font from when none is named: Debian's
// DejaVu Sans (fonts-dejavu-core).
inline constexpr const char* kDefaultPictureFont =
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// An RGB picture being drawn: width x height x 3 bytes, rows from the top.
struct RgbPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;

    // Paints (x, y) in `colour` with `coverage` (0..255) over what is there;
    // points outside the picture are left out.
    void Blend(int x, int y, const std::uint8_t (&colour)[3], int coverage = 255);
};

// A TrueType (or any FreeType) font at one pixel size, drawing UTF-8 text
// anti-aliased into a picture.
class PictureFont {
public:
    // The font in `path` at `pixelSize`; nothing, and why in `error`, when
    // FreeType cannot open it.
    static std::unique_ptr<PictureFont> Load(const std::string& path, int pixelSize,
                                             std::string& error);
    ~PictureFont();
    PictureFont(const PictureFont&) = delete;
    PictureFont& operator=(const PictureFont&) = delete;

    // The width `text` takes, in pixels.
    int Width(std::string_view text) const;
    // How far the font's capitals reach above the baseline, in pixels.
    int CapHeight() const { return capHeight_; }
    // Draws `text` from `x` with its baseline at `baseline`.
    void Draw(RgbPicture& picture, int x, int baseline, std::string_view text,
              const std::uint8_t (&colour)[3]) const;

private:
    struct Face;
    explicit PictureFont(std::unique_ptr<Face> face);

    std::unique_ptr<Face> face_;
    int capHeight_ = 0;
};

}  // namespace quendal::cli
