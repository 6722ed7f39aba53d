// ScopeView: the caption strips, the header and the overlays over the lanes.
#include "editor/LabelRow.h"
#include "editor/ScopePainting.h"
#include "editor/ScopeView.h"
#include "ui/Fonts.h"
#include "ui/PaintingNotation.h"
#include "ui/Palette.h"
#include "ui/TextConstants.h"
#include "ui/TextLine.h"

#include <algorithm>
#include <cmath>

namespace qln::ui
{
using namespace notation;

namespace
{
// Plain int forms of the two justifications, passed to drawTextLine and drawFittedTextLine for the
// header, legend and help texts.
constexpr int centredLeft = juce::Justification::centredLeft;
constexpr int centred = juce::Justification::centred;

// The en dash replaces the gain reading while bypassed and leads the "play a few phrases" hint.
// The middle dot separates the fields of the LEARN progress line.
const juce::String enDash = juce::String::charToString ((juce::juce_wchar) 0x2013);
const juce::String middleDot = juce::String::charToString ((juce::juce_wchar) 0x00b7);

// Caption strip.
constexpr float titleHeight = 11.2f, titleTracking = 0.22f, captionGap = 12.0f;
constexpr float markHeight = 9.0f;
constexpr float legendHeight = 9.52f, legendTracking = 0.06f;
constexpr float swatchGap = 16.0f, entryGap = 18.0f;
// Values within these limits hide their marks. A mix of 1.0 shows no MIX mark, while 0.75 shows
// "MIX 75 %". A character of 0.0004 shows nothing, while 0.3 shows "... 30 %".
constexpr double fullMix = 0.999, noCharacter = 0.0005; // marks show only beyond these

// Header.
constexpr float headerMargin = 12.0f;
// wordFromLamp runs from the header's inner left edge to the state word, and middleFromWord is the
// gap after the widest word.
constexpr float wordHeight = 11.76f, wordTracking = 0.2f, wordFromLamp = 14.0f, middleFromWord = 20.0f;
constexpr float lampOffset = 4.0f, lampGlowSize = 13.0f, lampDotSize = 7.0f;
constexpr float smallCapsHeight = 9.52f, smallCapsTracking = 0.12f;
constexpr float middleToRow = 24.0f;
constexpr float barInset = 8.0f, barCorner = 2.0f;
constexpr float progressHeight = 9.5f, progressMinimumScale = 0.8f;
// With at least this many windows the header shows the IN/OUT percentages and spreads.
constexpr int minimumWindows = 3; // fewer windows say nothing about evenness
const juce::Colour liveColour { 0xff7fd07a };
// paintStatus also measures this word to reserve the state word's width, so the middle section
// starts at the same x in every state.
const juce::String noAudioWord { "NO AUDIO YET" };

// Help lines and LEARN overlays.
constexpr float helpHeight = 14.0f, helpLineHeight = 20.0f, helpLineGap = 2.0f;
constexpr float helpPatchMarginX = 10.0f, helpPatchMarginY = 2.0f; // clear ground around the letters
constexpr double sweepPeriodSeconds = 2.0;
constexpr float sweepTail = 60.0f, sweepLineWidth = 1.5f;
constexpr float boxInsetX = 70.0f, boxInsetY = 24.0f, boxCorner = 4.0f;
constexpr float messageInsetX = 14.0f, messageInsetY = 6.0f, messageHeight = 13.44f, messageMinimumScale = 0.75f;
const juce::Colour messageBoxFill { 0xff0b0d10 };

// The trailing space lets the percentage follow directly. Every type other than 1 or 2, including
// 0 and negatives, reads TUBE.
const char* characterName (int type)
{
    switch (type)
    {
        case 1: return "TAPE ";
        case 2: return "IRON ";
        default: return "TUBE ";
    }
}

struct StateWord
{
    juce::String word;
    juce::Colour colour;
};

// An active LEARN overrides the mode, so the header reads LEARNING even while mode is 1 or 2.
// Otherwise modes 0 to 3 map to the header's four fixed words.
StateWord stateWord (int mode, bool learning)
{
    if (learning)
        return { "LEARNING", palette::accent };

    switch (mode)
    {
        case 0: return { noAudioWord, palette::legendDim.withAlpha (0.7f) };
        case 1: return { "LIVE", liveColour };
        case 2: return { "PREVIEW", palette::accent };
        case 3: return { "STOPPED", palette::legendDim };
        default: return { {}, palette::legendDim.withAlpha (0.7f) }; // an unknown state shows a dim lamp and no word
    }
}

/** A LEARN report "before -> after" as its two parts, each trimmed; a report without "->", or starting
    with it, is one part. */
std::pair<juce::String, juce::String> splitReport (const juce::String& message)
{
    // A missing arrow gives -1 and a leading arrow gives 0, and both return the whole message
    // untrimmed as the first part. "-6.0 dB -> -3.0 dB" splits into "-6.0 dB" and "-3.0 dB".
    const auto arrow = message.indexOf ("->");
    if (arrow <= 0)
        return { message, {} };
    return { message.substring (0, arrow).trim(), message.substring (arrow + 2).trim() };
}
} // namespace

// The left row holds the lane title and its TRIM, plus the output lane's MIX, character, DELTA and
// BYPASSED marks. The legend is laid out separately from the caption's right edge leftwards, so
// the two ends are placed independently.
void ScopeView::paintCaption (juce::Graphics& g, bool isInput)
{
    const auto c = isInput ? inputCaptionArea : outputCaptionArea;
    const auto markFont = fonts::dmMonoRegular (markHeight);
    const auto markColour = withByteAlpha (palette::legend, 0xb8);

    LabelRow row;
    row.addText (isInput ? "INPUT" : "OUTPUT", fonts::jostBold (titleHeight),
        isInput ? palette::inputTrace : palette::outputTrace, titleTracking, captionGap);
    // The input lane shows settings.input and the output lane shows settings.output, each as a
    // signed dB value.
    row.addText ("TRIM " + signedDb ((float) (isInput ? settings.input : settings.output)) + " dB", markFont,
        markColour, 0.0f, captionGap);

    if (! isInput)
    {
        if (settings.mix < fullMix)
            row.addText ("MIX " + juce::String (juce::roundToInt (settings.mix * 100.0)) + " %", markFont, markColour,
                0.0f, captionGap);
        // characterType only picks the name; the percentage is the character amount rounded, so
        // type 1 at 0.3 reads "TAPE 30 %".
        if (settings.character > noCharacter)
            row.addText (characterName (settings.characterType)
                             + juce::String (juce::roundToInt (settings.character * 100.0)) + " %",
                markFont, markColour, 0.0f, captionGap);
        if (settings.delta)
            row.addText ("DELTA", markFont, palette::accent, 0.0f, captionGap);
        if (settings.bypass)
            row.addText ("BYPASSED", markFont, palette::accent, 0.0f, captionGap);
    }

    row.draw (g, c.getX() + 2.0f, c);

    // Only the third entry differs by lane: the input lane explains the red under-floor box, the
    // output lane the gain curve.
    const LegendEntry entries[] = {
        { white, false, "PHRASE LOUDNESS" },
        { palette::onTarget, false, "ON TARGET " + plusMinusSign + "1.5 dB" },
        isInput ? LegendEntry { palette::underFloor, true, "UNDER FLOOR: NOT LIFTED" }
                : LegendEntry { palette::accent, false, "GAIN" },
    };

    const auto legendFont = fonts::jostMedium (legendHeight);
    const auto cy = c.getCentreY();
    auto x = c.getRight();

    // "i-- > 0" visits the entries last to first, so the last entry ends at the caption's right
    // edge. Each step moves x left by the text width, then by swatchGap to the swatch, then by
    // entryGap to the next entry's text.
    for (auto i = std::size (entries); i-- > 0;)
    {
        const auto& entry = entries[i];
        const auto w = textWidth (entry.text, legendFont, legendTracking);
        x -= w;
        drawTextLine (g, entry.text, { x, c.getY(), w + 2.0f, c.getHeight() }, legendFont, centredLeft,
            withByteAlpha (palette::legend, 0xad), legendTracking, true);
        x -= swatchGap;
        g.setColour (entry.colour);
        // A box swatch is 10 by 6 and a line swatch 12 by 2, both centred vertically on the
        // caption.
        g.fillRect (entry.box ? juce::Rectangle<float> (x, cy - 3.0f, 10.0f, 6.0f)
                              : juce::Rectangle<float> (x, cy - 1.0f, 12.0f, 2.0f));
        x -= entryGap;
    }
}

// The header has three parts: the lamp and state word on the left, the GAIN/LATENCY row
// right-aligned, and the LEARN progress or the evenness readout in the space between them.
void ScopeView::paintStatus (juce::Graphics& g)
{
    const auto h = headerArea;
    const auto x0 = h.getX() + headerMargin;
    const auto iw = juce::jmax (h.getWidth() - 2.0f * headerMargin, 0.0f);
    const auto [word, colour] = stateWord (mode, learn.active);

    const juce::Point<float> lamp { x0 + lampOffset, h.getCentreY() };
    g.setColour (withByteAlpha (colour, 0x40));
    g.fillEllipse (squareAt (lamp, lampGlowSize));
    g.setColour (colour);
    g.fillEllipse (squareAt (lamp, lampDotSize));

    const auto wordFont = fonts::jostBold (wordHeight);
    const auto wordWidth = textWidth (word, wordFont, wordTracking);
    drawTextLine (g, word, { x0 + wordFromLamp, h.getY(), wordWidth + 3.0f, h.getHeight() }, wordFont, centredLeft,
        colour, wordTracking, true);

    // The middle starts after the widest word, so nothing moves when the state changes.
    const auto m =
        x0 + wordFromLamp + juce::jmax (wordWidth, textWidth (noAudioWord, wordFont, wordTracking)) + middleFromWord;

    LabelRow right;
    right.addText (
        "GAIN", fonts::jostBold (smallCapsHeight), withByteAlpha (palette::accent, 0xcc), smallCapsTracking, 6.0f);
    right.addText (
        bypassed ? enDash : signedDb (gainDb) + " dB", fonts::dmMonoMedium (11.0f), palette::accent, 0.0f, 18.0f);
    right.addText ("LATENCY", fonts::jostBold (smallCapsHeight), palette::legendDim, smallCapsTracking, 6.0f);
    right.addText (juce::String (latencyMs, 1) + " ms", fonts::dmMonoRegular (10.5f),
        withByteAlpha (palette::legend, 0xbf), 0.0f, 0.0f);
    // Right-aligns the row to the inner right edge x0 + iw. On a narrow header rowX can fall left
    // of x0.
    const auto rowX = x0 + iw - right.width();
    right.draw (g, rowX, { x0, h.getY(), iw, juce::jmax (h.getHeight(), 0.0f) });

    // The middle width can be negative on narrow views. The progress bar clamps it to zero, and
    // the evenness row is then skipped.
    const auto mw = rowX - middleToRow - m;

    if (learn.active)
    {
        const juce::Rectangle<float> bar { m, h.getY() + barInset, juce::jmax (mw, 0.0f),
            juce::jmax (h.getHeight() - 2.0f * barInset, 0.0f) };
        g.setColour (withByteAlpha (palette::accent, 0x26));
        g.fillRoundedRectangle (bar, barCorner);
        // A goal of zero or less leaves the bar empty. Elapsed 12 s of a 30 s goal fills 0.4 of
        // the bar.
        const auto done =
            learn.goalSeconds > 0.0 ? juce::jlimit (0.0, 1.0, learn.elapsedSeconds / learn.goalSeconds) : 0.0;
        g.setColour (withByteAlpha (palette::accent, 0x8c));
        g.fillRoundedRectangle (bar.withWidth (juce::jmax ((float) done * bar.getWidth(), 0.0f)), barCorner);

        const auto text = juce::String (learn.elapsedSeconds, 1) + " / "
                          + juce::String (juce::roundToInt (learn.goalSeconds)) + " s   " + middleDot + "   VOICE "
                          + juce::String (learn.voicedSeconds, 1) + " s   " + middleDot + "   PRESS STOP TO FINISH";
        drawFittedTextLine (g, text, { m, h.getY(), mw, h.getHeight() }, fonts::dmMonoRegular (progressHeight), centred,
            palette::legend, progressMinimumScale);
        // While learning, the progress replaces the evenness readout.
        return;
    }

    const auto numberFont = fonts::dmMonoRegular (10.5f);
    const auto numberColour = withByteAlpha (palette::legend, 0xe6);
    const auto wordsFont = fonts::jostBold (smallCapsHeight);

    LabelRow evenness;
    evenness.addText ("EVENNESS " + plusMinusSign + "1.5 dB", wordsFont, palette::legendDim, smallCapsTracking, 14.0f);

    // The stats are recomputed by rebuildColumns from the data, so the hint returns whenever the
    // shown data has fewer than three windows.
    if (stats.windowCount < minimumWindows)
    {
        evenness.addText (enDash + "  play a few phrases", fonts::jostMedium (10.64f), palette::legendDim, 0.0f, 5.0f);
    }
    else
    {
        // The 100.0 makes the division floating point, so 7 of 9 windows gives 77.8, shown as "78
        // %". windowCount is at least 3 on this branch, so the division never divides by zero.
        const auto percentOf = [this] (int count)
        { return juce::String (juce::roundToInt (100.0 * count / stats.windowCount)) + " %"; };
        evenness.addText ("IN", wordsFont, palette::inputTrace, 0.1f, 5.0f);
        evenness.addText (percentOf (stats.inputNearMedian), numberFont, numberColour, 0.0f, 5.0f);
        evenness.addArrow (palette::legendDim, 5.0f);
        evenness.addText ("OUT", wordsFont, palette::outputTrace, 0.1f, 5.0f);
        evenness.addText (percentOf (stats.outputNearMedian), numberFont, numberColour, 0.0f, 18.0f);
        evenness.addText ("SPREAD", wordsFont, palette::legendDim, smallCapsTracking, 5.0f);
        evenness.addText (juce::String (stats.inputSpread, 1), numberFont, numberColour, 0.0f, 5.0f);
        evenness.addArrow (palette::legendDim, 5.0f);
        evenness.addText (juce::String (stats.outputSpread, 1) + " dB", numberFont, numberColour, 0.0f, 0.0f);
    }

    const auto width = evenness.width();
    // The row is centred in the middle section and drawn only when it fits whole; it is never
    // shrunk or cut.
    if (width <= mw)
        evenness.draw (g, m + mw / 2.0f - width / 2.0f, { m, h.getY(), mw, h.getHeight() });
}

// This is painted only while hasDataToShow is false, over the lanes and overlays and under the
// LEARN layers and the gloss.
void ScopeView::paintHelpLines (juce::Graphics& g)
{
    // Both lines in the middle of the input lane, on a patch of the lane's own ground: every line of
    // the lane (grid, centre, time, dashed floor) stops short of the letters instead of running through
    // them. Centred between the lanes they sat on the lanes' frame lines.
    const juce::String first = "Play the track: INPUT and OUTPUT show the last 8 s.";
    const juce::String second = "With the transport stopped, every knob move re-renders them (PREVIEW).";
    const auto r = inputPlotArea;
    const auto font = fonts::jostMedium (helpHeight);
    // The first box ends helpLineGap / 2 above the lane's centre and the second starts the same
    // distance below it, so the pair is centred on the lane.
    const juce::Rectangle<float> firstBox { r.getX(), r.getCentreY() - helpLineHeight - helpLineGap / 2.0f,
        r.getWidth(), helpLineHeight };
    const auto secondBox = firstBox.translated (0.0f, helpLineHeight + helpLineGap);

    const auto widest = std::max (textWidth (first, font, 0.0f), textWidth (second, font, 0.0f));
    // The patch spans the wider line plus the margins and is clipped to the lane, so on a narrow
    // lane the lines can still run past its edges.
    const auto patch =
        juce::Rectangle<float> (r.getCentreX() - widest / 2.0f - helpPatchMarginX, firstBox.getY() - helpPatchMarginY,
            widest + 2.0f * helpPatchMarginX, secondBox.getBottom() - firstBox.getY() + 2.0f * helpPatchMarginY)
            .getIntersection (r);
    // This repaints bare ground over whatever grid and overlay lines were already painted there,
    // before the text goes on top.
    paintPlotGround (g, patch);

    drawTextLine (g, first, firstBox, font, centred, palette::legendDim, 0.0f, true);
    drawTextLine (g, second, secondBox, font, centred, palette::legendDim, 0.0f, true);
}

void ScopeView::paintLearnSweep (juce::Graphics& g)
{
    const auto r = inputPlotArea;
    // The line crosses the input lane once every sweepPeriodSeconds. At clock 5.5 s, fmod gives
    // 1.5 s, which places it three quarters of the way across.
    const auto x = (float) (std::fmod (clock, sweepPeriodSeconds) / sweepPeriodSeconds) * r.getWidth() + r.getX();

    // The tail fades from clear sweepTail units behind the line to 0.22 alpha at the line. It is
    // clipped to the lane, so near the left edge it is shorter.
    g.setGradientFill (juce::ColourGradient (
        palette::accent.withAlpha (0.0f), x - sweepTail, 0.0f, palette::accent.withAlpha (0.22f), x, 0.0f, false));
    g.fillRect (juce::Rectangle<float> (x - sweepTail, r.getY(), sweepTail, r.getHeight()).getIntersection (r));
    g.setColour (palette::accent.withAlpha (0.9f));
    g.fillRect (juce::Rectangle<float> (x, r.getY(), sweepLineWidth, r.getHeight()));
}

// The box is inset from the output lane, and every colour is scaled by messageAlpha so the whole
// report fades together. A report without an arrow fills one line; a split report puts the
// "LEARN:" part in the top half and the result, bold, in the bottom half.
void ScopeView::paintLearnMessage (juce::Graphics& g)
{
    const auto a = messageAlpha;
    const auto o = outputPlotArea;
    const juce::Rectangle<float> box { o.getX() + boxInsetX, o.getY() + boxInsetY,
        juce::jmax (o.getWidth() - 2.0f * boxInsetX, 0.0f), juce::jmax (o.getHeight() - 2.0f * boxInsetY, 0.0f) };
    g.setColour (messageBoxFill.withAlpha (0.92f * a));
    g.fillRoundedRectangle (box, boxCorner);
    g.setColour (palette::accent.withAlpha (0.7f * a));
    g.drawRoundedRectangle (box, boxCorner, 1.0f);

    const auto [first, second] = splitReport (learn.message);
    const juce::Rectangle<float> t { box.getX() + messageInsetX, box.getY() + messageInsetY,
        juce::jmax (box.getWidth() - 2.0f * messageInsetX, 0.0f),
        juce::jmax (box.getHeight() - 2.0f * messageInsetY, 0.0f) };
    const auto firstColour = palette::legend.withAlpha (a);

    if (second.isEmpty())
    {
        drawFittedTextLine (
            g, "LEARN: " + first, t, fonts::jostMedium (messageHeight), centred, firstColour, messageMinimumScale);
        return;
    }

    // The text area's height is already clamped at zero, so both halves are never negative.
    const auto half = juce::jmax (t.getHeight() / 2.0f, 0.0f);
    drawFittedTextLine (g, "LEARN: " + first, t.withHeight (half), fonts::jostMedium (messageHeight), centred,
        firstColour, messageMinimumScale);
    drawFittedTextLine (g, second, { t.getX(), t.getY() + t.getHeight() / 2.0f, t.getWidth(), t.getHeight() / 2.0f },
        fonts::jostBold (messageHeight), centred, palette::readout.withAlpha (a), messageMinimumScale);
}
} // namespace qln::ui
