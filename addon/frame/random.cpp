// The random draw: xorshift64*, seeded from the time of day at start-up and
// from fixed seeds in tests.
#include <cmath>
#include <cstring>

#include "addon/frame/frame.h"

random_state rng;

void random_seed(double seed) {
    std::uint64_t bits = 0;
    static_assert(sizeof bits == sizeof seed);
    std::memcpy(&bits, &seed, sizeof bits);
    rng.bits = bits ^ random_state{}.bits;
    if (rng.bits == 0) rng.bits = 1;
}

double random_fraction() {
    rng.bits ^= rng.bits >> 12;
    rng.bits ^= rng.bits << 25;
    rng.bits ^= rng.bits >> 27;
    std::uint64_t value = rng.bits * 0x2545f4914f6cdd1dULL;
    return static_cast<double>(value >> 11) * (1.0 / 9007199254740992.0);
}

int random_draw(int n) { return static_cast<int>(std::floor(random_fraction() * n)) + 1; }
