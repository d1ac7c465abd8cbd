// The saver's icon: a little error box, bomb and all, over a dashed ground.
#include "artwork.h"

namespace art {

Canvas drawIcon() {
    Canvas c(32, 32, kWhite);
    // Dashes three pixels long; the second row is the first shifted by three,
    // the third is blank, and the pattern repeats every three rows.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (y % 3 != 2 && ((x + (y % 3) * 3) / 3) % 2 == 0) c.set(x, y, kBlack);

    // The window, with a light grey shadow one pixel to the right and below.
    c.vline(29, 10, 23, kLightGrey);
    c.hline(4, 29, 23, kLightGrey);
    c.frame(3, 9, 28, 22, kBlack);
    c.fill(4, 10, 27, 21, kWhite);
    // Title bar: blue, speckled white, a grey box at each end, a black rule.
    c.fill(4, 10, 27, 11, kBlue);
    for (int x = 7; x <= 24; x += 3) c.set(x, 10 + (x / 3) % 2, kWhite);
    c.fill(4, 10, 5, 11, kLightGrey);
    c.fill(26, 10, 27, 11, kLightGrey);
    c.hline(4, 27, 12, kBlack);

    // The bomb, its fuse and the spark.
    c.hline(7, 8, 15, kBlack);
    c.fill(6, 16, 9, 18, kBlack);
    c.hline(7, 8, 19, kBlack);
    c.set(10, 15, kBlack);
    c.set(10, 14, kRed);
    c.set(11, 14, kYellow);

    // Two lines of scribbled text: words of uneven letters.
    static const char* const kScribbles[4] = {
        "#.##.#..#.#.#",
        "##.#.#..##.##",
        "#.#.##.#.##.#",
        "##.#.#.##.#.#",
    };
    for (int row = 0; row < 4; ++row) {
        const int y = row < 2 ? 15 + row : 16 + row;
        for (int i = 0; kScribbles[row][i]; ++i)
            if (kScribbles[row][i] == '#') c.set(13 + i, y, kBlack);
    }
    return c;
}

}  // namespace art
