/*
 * Draws UTF-8 text into an RGB pixel buffer with FreeType. Load opens the font and fixes its size,
 * and Width and Draw then split text into code points the same way and add up the same whole-pixel
 * advances, which is what lets callers align text by its width. Draw hands each glyph's coverage
 * to RgbPicture::Blend, which clips and mixes it. Both methods load glyphs into the face's single
 * slot, so one font must not be used from two threads at once, although they are const.
 */
#include "cli/PictureFont.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace quendal::cli {
namespace {

// The code points of UTF-8 text; a byte that starts no valid sequence stands
// for itself (as Latin-1), so that a stray byte costs one character.
std::vector<char32_t> CodePoints(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        // The length check comes first so that a sequence cut off by the end of the text is not
        // read past it.
        bool valid = length != 0 && i + length <= text.size();
        // The shifted mask strips the length bits from the lead byte. C3 A9 gives 3, then 3 << 6 |
        // 0x29 = 0xE9.
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            point = point << 6 | (next & 0x3F);
        }
        points.push_back(valid ? point : lead);
        // After a bad sequence only the lead byte is consumed, so the bytes behind it are decoded
        // afresh.
        i += valid ? length : 1;
    }
    return points;
}

}  // namespace

void RgbPicture::Blend(int x, int y, const std::uint8_t (&colour)[3], int coverage) {
    if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= width ||
        static_cast<std::uint32_t>(y) >= height || coverage <= 0) {
        return;
    }
    const int alpha = std::min(coverage, 255);
    std::uint8_t* pixel =
        &rgb[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3];
    // Adding 127 rounds the division to the nearest value. Colour 214 over 12 at coverage 128
    // gives 29043 / 255 = 113; at 255 the colour replaces the pixel exactly.
    for (int c = 0; c < 3; ++c) {
        pixel[c] =
            static_cast<std::uint8_t>((colour[c] * alpha + pixel[c] * (255 - alpha) + 127) / 255);
    }
}

struct PictureFont::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    // The face goes before the library that owns it. The null checks cover a Load that stopped
    // halfway, where the unique_ptr releases whatever was opened.
    ~Face() {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
};

std::unique_ptr<PictureFont> PictureFont::Load(const std::string& path, int pixelSize,
                                               std::string& error) {
    auto face = std::make_unique<Face>();
    if (FT_Init_FreeType(&face->library) != 0) {
        error = "FreeType does not start";
        return nullptr;
    }
    if (FT_New_Face(face->library, path.c_str(), 0, &face->face) != 0) {
        // Debian's FreeType has no texts for its errors.
        error = ::access(path.c_str(), R_OK) != 0 ? std::strerror(errno)
                                                  : "not a font that FreeType can read";
        return nullptr;
    }
    if (FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        error = "it has no size of " + std::to_string(pixelSize) + " pixels";
        return nullptr;
    }
    std::unique_ptr<PictureFont> font(new PictureFont(std::move(face)));
    return font;
}

PictureFont::PictureFont(std::unique_ptr<Face> face) : face_(std::move(face)) {
    // FreeType's metrics are in 1/64 pixel, so 768 becomes 12. If the glyph does not load, the
    // height stays 0.
    if (FT_Load_Char(face_->face, 'H', FT_LOAD_DEFAULT) == 0) {
        capHeight_ = static_cast<int>(face_->face->glyph->metrics.horiBearingY >> 6);
    }
}

// Defined here because destroying the unique_ptr needs the complete Face, which the header only
// declares.
PictureFont::~PictureFont() = default;

int PictureFont::Width(std::string_view text) const {
    int width = 0;
    for (const char32_t point : CodePoints(text)) {
        if (FT_Load_Char(face_->face, point, FT_LOAD_DEFAULT) == 0) {
            width += static_cast<int>(face_->face->glyph->advance.x >> 6);
        }
    }
    return width;
}

void PictureFont::Draw(RgbPicture& picture, int x, int baseline, std::string_view text,
                       const std::uint8_t (&colour)[3]) const {
    for (const char32_t point : CodePoints(text)) {
        if (FT_Load_Char(face_->face, point, FT_LOAD_RENDER) != 0) {
            continue;
        }
        const FT_GlyphSlot glyph = face_->face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned column = 0; column < bitmap.width; ++column) {
                // Rows are pitch bytes apart, which may be more than the bitmap's width.
                const int coverage =
                    bitmap.buffer[static_cast<std::ptrdiff_t>(row) * bitmap.pitch + column];
                // bitmap_top counts upwards from the baseline while picture rows count downwards:
                // with baseline 100 and a top of 12 the glyph starts at row 88.
                picture.Blend(x + glyph->bitmap_left + static_cast<int>(column),
                              baseline - glyph->bitmap_top + static_cast<int>(row), colour,
                              coverage);
            }
        }
        // Read before the next load overwrites the slot. A space has no pixels to draw but still
        // moves x on.
        x += static_cast<int>(glyph->advance.x >> 6);
    }
}

}  // namespace quendal::cli
