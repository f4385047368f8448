/*
 * Builds a Lottie animation as JSON text by joining strings, so no asset file has to be read. The
 * document puts its groups in a single shape layer, and the values that move go through one helper
 * that writes their keyframes. Nothing depends on input or stored state, so each call returns the
 * same text and its users render the same work.
 */
#pragma once
// The Lottie document both benchmark programs render: 512 × 512, 120 frames at 60 fps, twelve animated groups of
// ellipses, rectangles and stars with fills, strokes and a gradient.

#include <string>

namespace benchlottie {

// Writes a property eased from one value to another. The last key is at 119 because frames run
// from 0 up to, but not including, 120. Both arguments must be JSON arrays, such as "[0]" and
// "[90]".
inline std::string anim(const std::string& from, const std::string& to) {
    return "{\"a\":1,\"k\":[{\"t\":0,\"s\":" + from + ",\"e\":" + to +
           ",\"i\":{\"x\":[0.4],\"y\":[1]},\"o\":{\"x\":[0.6],\"y\":[0]}},{\"t\":119,\"s\":" + to + "}]}";
}

inline std::string document() {
    std::string groups;
    for (int i = 0; i < 12; ++i) {
        // Lays the groups out in 4 columns and 3 rows: i = 7 gives x = 40 + 3 * 140 = 460 and y =
        // 60 + 1 * 170 = 230.
        const int x = 40 + (i % 4) * 140, y = 60 + (i / 4) * 170;
        const std::string shape =
            i % 3 == 0 ? "{\"ty\":\"el\",\"d\":1,\"s\":" + anim("[40,40]", "[120,90]") + ",\"p\":{\"a\":0,\"k\":[0,0]}}"
            : i % 3 == 1
                ? "{\"ty\":\"rc\",\"d\":1,\"s\":" + anim("[60,30]", "[110,110]") +
                      ",\"p\":{\"a\":0,\"k\":[0,0]},\"r\":" + anim("[0]", "[20]") + "}"
                : "{\"ty\":\"sr\",\"sy\":1,\"d\":1,\"pt\":{\"a\":0,\"k\":5},\"p\":{\"a\":0,\"k\":[0,0]},\"r\":" +
                      anim("[0]", "[180]") +
                      ",\"ir\":{\"a\":0,\"k\":20},\"is\":{\"a\":0,\"k\":0},\"or\":{\"a\":0,\"k\":50},\"os\":{\"a\":0,"
                      "\"k\":0}}";
        // Groups 3, 7 and 11 get the gradient, which falls on one ellipse, one rectangle and one
        // star.
        const std::string paint =
            i % 4 == 3 ? "{\"ty\":\"gf\",\"o\":{\"a\":0,\"k\":100},\"r\":1,\"t\":1,\"s\":{\"a\":0,\"k\":[-50,0]},"
                         "\"e\":{\"a\":0,\"k\":[50,0]},\"g\":{\"p\":2,\"k\":{\"a\":0,\"k\":[0,1,0,0,1,0,0,1]}}}"
                       : "{\"ty\":\"fl\",\"c\":" + anim("[1,0.2,0,1]", "[0,0.4,1,1]") + ",\"o\":" + anim("[100]", "[60]") +
                             ",\"r\":1}";
        groups += std::string(i ? "," : "") + "{\"ty\":\"gr\",\"it\":[" + shape + "," + paint +
                  ",{\"ty\":\"st\",\"c\":{\"a\":0,\"k\":[0,0,0,1]},\"o\":{\"a\":0,\"k\":100},\"w\":{\"a\":0,\"k\":3},"
                  "\"lc\":2,\"lj\":2},{\"ty\":\"tr\",\"p\":" +
                  anim("[" + std::to_string(x) + "," + std::to_string(y) + "]",
                       "[" + std::to_string(x + 30) + "," + std::to_string(y + 20) + "]") +
                  ",\"a\":{\"a\":0,\"k\":[0,0]},\"s\":{\"a\":0,\"k\":[100,100]},\"r\":" + anim("[0]", "[90]") +
                  ",\"o\":{\"a\":0,\"k\":100}}]}";
    }
    return "{\"v\":\"5.5.2\",\"fr\":60,\"ip\":0,\"op\":120,\"w\":512,\"h\":512,\"nm\":\"bench\",\"ddd\":0,"
           "\"assets\":[],\"layers\":[{\"ddd\":0,\"ind\":1,\"ty\":4,\"nm\":\"shapes\",\"sr\":1,\"ks\":{\"o\":{\"a\":0,"
           "\"k\":100},\"r\":{\"a\":0,\"k\":0},\"p\":{\"a\":0,\"k\":[0,0,0]},\"a\":{\"a\":0,\"k\":[0,0,0]},\"s\":{\"a\":"
           "0,\"k\":[100,100,100]}},\"ao\":0,\"shapes\":[" +
           groups + "],\"ip\":0,\"op\":120,\"st\":0,\"bm\":0}]}";
}

} // namespace benchlottie
