#pragma once

namespace lumivane {

// The delta of one wheel notch, as the window system reports it (WHEEL_DELTA).
constexpr int WheelNotch = 120;

// Turns wheel deltas into whole notches. A wheel reports one notch per
// message, but a precision touchpad reports a swipe in small parts; they add
// up until a whole notch is reached, so a swipe steps as far as a turn of the
// wheel over the same distance. The remainder carries over with its sign: a
// part in the other direction takes back what was gathered so far.
class TWheelAccumulator {
public:
    // Adds one delta (positive away from the user, negative toward the
    // user) and returns the whole notches it completes, with their sign.
    int Add(int delta);

    // What is gathered toward the next notch, always less than one notch.
    int Remainder() const { return FRemainder; }

private:
    int FRemainder = 0;
};

} // namespace lumivane
