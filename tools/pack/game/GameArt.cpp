#include "GameArt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numeric>
#include <optional>

namespace kiln::pack {

namespace {

struct Colour {
    uint8_t r, g, b;
};

constexpr Colour kWhite{255, 255, 255};
constexpr Colour kBlack{0, 0, 0};
constexpr Colour kGrey{128, 128, 128};

// What a shape paints at a point of the sprite (pixel (x, y) covers
// [x, x + 1) x [y, y + 1)), or nothing.
using Shape = std::function<std::optional<Colour>(double x, double y)>;

// Each pixel takes 4 x 4 samples: the share of them the shape paints becomes
// the alpha, and their mean the colour, so edges are smooth without a halo
// of the wrong colour.
RecipeImage Supersample(int32_t width, int32_t height, const Shape& shape)
{
    constexpr int kGrid = 4;
    RecipeImage image = BlankImage(width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int covered = 0;
            int sum[3] = {0, 0, 0};
            for (int j = 0; j < kGrid; ++j) {
                for (int i = 0; i < kGrid; ++i) {
                    const std::optional<Colour> c = shape(x + (i + 0.5) / kGrid, y + (j + 0.5) / kGrid);
                    if (!c) continue;
                    ++covered;
                    sum[0] += c->r;
                    sum[1] += c->g;
                    sum[2] += c->b;
                }
            }
            if (covered == 0) continue;
            uint8_t* px = &image.rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            for (int k = 0; k < 3; ++k)
                px[k] = static_cast<uint8_t>((sum[k] + covered / 2) / covered);
            px[3] = static_cast<uint8_t>((covered * 255 + kGrid * kGrid / 2) / (kGrid * kGrid));
        }
    }
    return image;
}

// A disc of `inner` radius in `face` inside a rim out to `outer`, about (cx, cy).
Shape RimmedDisc(double cx, double cy, double inner, double outer, Colour face, Colour rim)
{
    return [=](double x, double y) -> std::optional<Colour> {
        const double d = std::hypot(x - cx, y - cy);
        if (d <= inner) return face;
        if (d <= outer) return rim;
        return std::nullopt;
    };
}

Shape Ring(double cx, double cy, double inner, double outer, Colour colour)
{
    return [=](double x, double y) -> std::optional<Colour> {
        const double d = std::hypot(x - cx, y - cy);
        if (d >= inner && d <= outer) return colour;
        return std::nullopt;
    };
}

struct Point {
    double x, y;
};

double SegmentDistance(Point p, Point a, Point b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Inside a convex polygon given in either winding.
bool InsideConvex(Point p, const std::vector<Point>& polygon)
{
    int sign = 0;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const Point a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
        if (s == 0) continue;
        if (sign == 0) sign = s;
        if (s != sign) return false;
    }
    return true;
}

double ConvexDistance(Point p, const std::vector<Point>& polygon)
{
    if (InsideConvex(p, polygon)) return 0.0;
    double best = INFINITY;
    for (size_t i = 0; i < polygon.size(); ++i)
        best = std::min(best, SegmentDistance(p, polygon[i], polygon[(i + 1) % polygon.size()]));
    return best;
}

// The back button: a left-pointing arrow, a triangular head and a short
// shaft, white inside a black rim 2 pixels wide.
Shape BackArrow()
{
    const std::vector<Point> head = {{4, 16}, {16, 5}, {16, 27}};
    const std::vector<Point> shaft = {{15, 12}, {28, 12}, {28, 20}, {15, 20}};
    return [=](double x, double y) -> std::optional<Colour> {
        const Point p{x, y};
        const double d = std::min(ConvexDistance(p, head), ConvexDistance(p, shaft));
        if (d == 0.0) return kWhite;
        if (d <= 2.0) return kBlack;
        return std::nullopt;
    };
}

// The title's letters, 5 x 7 font pixels each ('#' set), top row first.
struct Letter {
    char c;
    std::array<const char*, 7> rows;
};

constexpr Letter kTitleFont[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
};

constexpr char kTitle[] = "KILN ARCADE";
constexpr int kTitleBlock = 2;   // one font pixel is drawn as 2 x 2
constexpr int kTitleMargin = 4;  // pixels around the words
constexpr int kTitleGrow = 2;    // the outline frame's growth and its shadow's shift

const Letter& TitleLetter(char c)
{
    for (const Letter& l : kTitleFont)
        if (l.c == c) return l;
    throw datafile::Error(std::string("the title font has no letter '") + c + "'");
}

// The letter face as a mask (1 where a pixel is set).
std::vector<uint8_t> TitleFace(int32_t width, int32_t height)
{
    std::vector<uint8_t> face(size_t(width) * size_t(height), 0);
    const int letterStep = (5 + 1) * kTitleBlock;  // letters one font pixel apart
    for (size_t i = 0; kTitle[i] != '\0'; ++i) {
        const Letter& letter = TitleLetter(kTitle[i]);
        const int left = kTitleMargin + static_cast<int>(i) * letterStep;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (letter.rows[size_t(row)][col] == '#')
                    for (int dy = 0; dy < kTitleBlock; ++dy)
                        for (int dx = 0; dx < kTitleBlock; ++dx)
                            face[size_t(kTitleMargin + row * kTitleBlock + dy) * size_t(width) +
                                 size_t(left + col * kTitleBlock + dx)] = 1;
    }
    return face;
}

// Every pixel within `by` pixels of a set one, in each axis (a square pen).
std::vector<uint8_t> Grow(const std::vector<uint8_t>& mask, int32_t width, int32_t height, int by, int shiftX = 0,
                          int shiftY = 0)
{
    std::vector<uint8_t> out(mask.size(), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            if (!mask[size_t(y) * size_t(width) + size_t(x)]) continue;
            for (int dy = -by; dy <= by; ++dy)
                for (int dx = -by; dx <= by; ++dx) {
                    const int32_t tx = x + dx + shiftX, ty = y + dy + shiftY;
                    if (tx >= 0 && ty >= 0 && tx < width && ty < height)
                        out[size_t(ty) * size_t(width) + size_t(tx)] = 1;
                }
        }
    return out;
}

// Hard-edged white where the mask is set.
RecipeImage WhiteMask(int32_t width, int32_t height, const std::vector<uint8_t>& mask)
{
    RecipeImage image = BlankImage(width, height);
    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i]) std::fill_n(&image.rgba[i * 4], 4, uint8_t(255));
    return image;
}

SpriteArt Title()
{
    const int32_t letters = static_cast<int32_t>(sizeof(kTitle) - 1);
    const int32_t width = 2 * kTitleMargin + letters * 5 * kTitleBlock + (letters - 1) * kTitleBlock;
    const int32_t height = 2 * kTitleMargin + 7 * kTitleBlock;
    const std::vector<uint8_t> face = TitleFace(width, height);
    const std::vector<uint8_t> grown = Grow(face, width, height, kTitleGrow);
    std::vector<uint8_t> outline = Grow(face, width, height, kTitleGrow, kTitleGrow, kTitleGrow);  // the shadow
    for (size_t i = 0; i < outline.size(); ++i)
        outline[i] |= grown[i];
    return {"sprTitle", width / 2, height / 2, {WhiteMask(width, height, face), WhiteMask(width, height, outline)}};
}

}  // namespace

RecipeImage BlankImage(int32_t width, int32_t height)
{
    RecipeImage image;
    image.width = width;
    image.height = height;
    image.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    return image;
}

void Blit(RecipeImage& page, const RecipeImage& image, int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x + image.width > page.width || y + image.height > page.height)
        throw datafile::Error("an image does not fit where the page packer put it");
    for (int32_t row = 0; row < image.height; ++row)
        std::copy_n(&image.rgba[size_t(row) * size_t(image.width) * 4], size_t(image.width) * 4,
                    &page.rgba[(size_t(y + row) * size_t(page.width) + size_t(x)) * 4]);
}

std::vector<SpriteArt> DrawGameSprites()
{
    std::vector<SpriteArt> sprites;
    // The marker must be white: damage tints it from white to red.
    sprites.push_back({"sprMarker", 12, 12, {Supersample(24, 24, RimmedDisc(12, 12, 9, 11, kWhite, kBlack))}});
    sprites.push_back({"sprLife",
                       16,
                       16,
                       {Supersample(32, 32, Ring(16, 16, 9, 12, kGrey)),
                        Supersample(32, 32, RimmedDisc(16, 16, 11, 13, kWhite, kBlack))}});
    sprites.push_back(Title());
    // Origin at the bottom-left: drawn at (8, room_height - 8) it covers the
    // back button's hover square exactly.
    sprites.push_back({"sprBack", 0, 32, {Supersample(32, 32, BackArrow())}});
    return sprites;
}

std::vector<Placement> PackShelves(const std::vector<const RecipeImage*>& images, int32_t pageWidth, int32_t pageHeight,
                                   int32_t gutter)
{
    std::vector<size_t> order(images.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return images[a]->height > images[b]->height; });
    std::vector<Placement> placed(images.size());
    int32_t x = gutter, y = gutter, shelfHeight = 0;
    for (size_t i : order) {
        const RecipeImage& image = *images[i];
        if (x + image.width + gutter > pageWidth) {
            x = gutter;
            y += shelfHeight + gutter;
            shelfHeight = 0;
        }
        if (x + image.width + gutter > pageWidth || y + image.height + gutter > pageHeight)
            throw datafile::Error("the texture page (" + std::to_string(pageWidth) + " x " +
                                  std::to_string(pageHeight) + ") cannot hold every image");
        placed[i] = {x, y};
        x += image.width + gutter;
        shelfHeight = std::max(shelfHeight, image.height);
    }
    return placed;
}

}  // namespace kiln::pack
