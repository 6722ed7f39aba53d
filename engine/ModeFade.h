#pragma once

namespace qln
{
/** The fade that covers a change of the latency mode: the output falls linearly to silence over 5 ms,
    the engine switches its signal path at the silent point, and the output rises again over 5 ms. A
    switch of the path (delay, dry delay, oversampling) under running audio would otherwise click.

    Thread: whoever runs the engine. Plain numbers; nothing allocates. */
class ModeFade
{
public:
    enum State
    {
        idle = 0,
        fadingOut = 1,
        fadingIn = 2
    };

    /** The per-sample step for the sample rate (a rate that is not gainmath::isUsableRate: 44100); resets. */
    void prepare (double sampleRate) noexcept;

    /** Idle at full gain. */
    void reset() noexcept;

    /** Starts fading out (or keeps fading out); the switch comes when process() says so. */
    void start() noexcept { fadeState = fadingOut; }

    /** Advances one sample, after gain() has been applied to it. Returns true at the silent point: the
        engine switches its signal path now, and the fade then rises again. */
    bool process() noexcept
    {
        if (fadeState == fadingOut)
        {
            fadeGain -= fadeStep;
            if (fadeGain <= 0.0)
            {
                fadeGain = 0.0;
                fadeState = fadingIn;
                return true;
            }
        }
        else if (fadeState == fadingIn)
        {
            fadeGain += fadeStep;
            if (fadeGain >= 1.0)
            {
                fadeGain = 1.0;
                fadeState = idle;
            }
        }
        return false;
    }

    /** The gain of the current sample (1 while idle). */
    double gain() const noexcept { return fadeGain; }
    int state() const noexcept { return fadeState; }
    bool isActive() const noexcept { return fadeState != idle; }
    bool isFadingOut() const noexcept { return fadeState == fadingOut; }

private:
    int fadeState = idle;
    double fadeGain = 1.0;
    double fadeStep = 0.0; // 1 / (5 ms in samples)
};
} // namespace qln
