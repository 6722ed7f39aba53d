#include "editor/ZoneView.h"
#include "editor/SpectrumAnalyser.h"
#include "processor/LayoutProcessor.h"
#include "processor/ParameterLayout.h"
#include "ui/Palette.h"
#include "ui/TextConstants.h"
#include "ui/WidgetTesting.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qln::ui
{
namespace
{
constexpr int viewWidth = 690, viewHeight = 82; // its size on the faceplate
const double thirdOctave = std::cbrt (2.0);

struct Zone : ::testing::Test
{
    Zone() { view.setSize (viewWidth, viewHeight); }

    float lowValue() { return processor.plainValue (parameterIds::zoneLow); }
    float highValue() { return processor.plainValue (parameterIds::zoneHigh); }
    int lowIndex() { return processor.parameter (parameterIds::zoneLow).getParameterIndex(); }
    int highIndex() { return processor.parameter (parameterIds::zoneHigh).getParameterIndex(); }

    float plotMiddleY() const { return view.getPlotArea().getCentreY(); }

    /** A left press at x, a drag to `toX` and the release there. */
    void drag (float fromX, float toX, float y)
    {
        const juce::Point<float> down { fromX, y }, to { toX, y };
        view.mouseDown (test::mouseEvent (view, down, juce::ModifierKeys::leftButtonModifier));
        view.mouseDrag (test::mouseEvent (view, to, down, juce::ModifierKeys::leftButtonModifier));
        view.mouseUp (test::mouseEvent (view, to, down));
    }

    std::vector<test::DrawnText> headerTexts()
    {
        std::vector<test::DrawnText> header;
        for (const auto& text : test::renderComponent (view, 1.0f).texts)
            if (text.box.getBottom() <= ZoneView::headerHeight && text.text != "INPUT")
                header.push_back (text);
        return header;
    }

    qln::test::LayoutProcessor processor;
    qln::test::HostRecorder host { processor };
    ZoneView view { processor.parameter (parameterIds::zoneLow), processor.parameter (parameterIds::zoneHigh) };
};

/** A spectrum to show: a voice-like hump, and an average a little below it. */
void fillAnalyser (SpectrumAnalyser& analyser)
{
    analyser.prepare (48000.0);
    for (int b = 0; b < SpectrumAnalyser::bandCount; ++b)
    {
        const auto octavesFrom300 = std::log2 (SpectrumAnalyser::bandCentreHz (b) / 300.0);
        analyser.displayLevels[(std::size_t) b] =
            -40.0 - 6.0 * octavesFrom300 * octavesFrom300 + 3.0 * std::sin (b * 0.7);
        analyser.averageDb[(std::size_t) b] = -44.0 - 5.0 * octavesFrom300 * octavesFrom300;
    }
    analyser.hasAverage = true;
    analyser.topDb = -24.0;
}
} // namespace

// Layout at the faceplate's size, and the frequency axis both ways.
TEST_F (Zone, AxisMapsFrequenciesToColumnsAndBack)
{
    EXPECT_EQ (view.getPlotArea(), juce::Rectangle<float> (0.0f, 16.0f, 690.0f, 66.0f));
    EXPECT_EQ (view.getInnerArea(), juce::Rectangle<float> (1.0f, 17.0f, 688.0f, 51.0f));
    EXPECT_FLOAT_EQ (view.xOfFrequency (60.0), 1.0f);
    EXPECT_FLOAT_EQ (view.xOfFrequency (8000.0), 689.0f);
    EXPECT_FLOAT_EQ (view.xOfFrequency (0.0), view.xOfFrequency (1.0)); // below 1 Hz counts as 1 Hz

    for (const auto hz : { 60.0, 100.0, 283.0, 1000.0, 4321.0, 8000.0 })
        EXPECT_NEAR (view.frequencyAtX (view.xOfFrequency (hz)) / hz, 1.0, 1.0e-5) << hz;
    for (const auto x : { 1.0f, 100.5f, 345.0f, 689.0f })
        EXPECT_NEAR (view.xOfFrequency (view.frequencyAtX (x)), x, 1.0e-3) << x;
}

// Which drag a press starts, around the rest band 200..400 Hz.
TEST_F (Zone, EdgeHitTest)
{
    const auto xl = view.xOfFrequency (200.0), xh = view.xOfFrequency (400.0);
    const auto top = view.getPlotArea().getY(), bottom = view.getPlotArea().getBottom();
    const auto y = plotMiddleY();
    struct Case
    {
        float x, y;
        int mode;
        const char* what;
    };
    const Case cases[] = {
        { xl, y, ZoneView::dragLowEdge, "on the low edge" },
        { xl - 6.0f, y, ZoneView::dragLowEdge, "6 left of it" },
        { xl - 6.5f, y, ZoneView::dragNone, "beyond 6 left of it" },
        { xl + 6.0f, y, ZoneView::dragLowEdge, "6 right of it" },
        { xl + 6.5f, y, ZoneView::dragBand, "inside the band" },
        { xh + 5.0f, y, ZoneView::dragHighEdge, "near the high edge" },
        { xh + 7.0f, y, ZoneView::dragNone, "right of the band" },
        { (xl + xh) / 2.0f, top, ZoneView::dragBand, "band at the plot's top" },
        { (xl + xh) / 2.0f, top - 1.0f, ZoneView::dragNone, "band above the plot" },
        { xl, top - 7.0f, ZoneView::dragLowEdge, "handle 7 above the plot" },
        { xl, top - 7.5f, ZoneView::dragNone, "above the handles" },
        { xh, bottom, ZoneView::dragHighEdge, "edge at the plot's bottom" },
        { xh, bottom + 0.5f, ZoneView::dragNone, "below the plot" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (view.hitTestEdges ({ c.x, c.y }), c.mode) << c.what;
}

// In a narrow view a third-octave band's edges lie about 9 px apart: a press between them grabs the
// nearer edge, and the low one when both are exactly equally near (found where the midpoint is exact).
TEST_F (Zone, NarrowBandGrabsTheNearerEdge)
{
    processor.setPlainValue (parameterIds::zoneLow, 300.0f);
    processor.setPlainValue (parameterIds::zoneHigh, 310.0f);
    const auto band = makeZoneBand (view.getLowHz(), view.getHighHz());
    int ties = 0;

    for (int width = 175; width < 250; ++width) // edges 8 to 12 px apart
    {
        view.setSize (width, viewHeight);
        const auto xl = view.xOfFrequency (band.low), xh = view.xOfFrequency (band.high);
        ASSERT_LT (xh - xl, 12.0f);
        const auto y = plotMiddleY();

        EXPECT_EQ (view.hitTestEdges ({ xl + 4.0f, y }), ZoneView::dragLowEdge) << width;
        EXPECT_EQ (view.hitTestEdges ({ xh - 4.0f, y }), ZoneView::dragHighEdge) << width;

        const auto middle = (xl + xh) / 2.0f;
        if (middle - xl == xh - middle)
        {
            ++ties;
            EXPECT_EQ (view.hitTestEdges ({ middle, y }), ZoneView::dragLowEdge) << width;
        }
    }
    EXPECT_GT (ties, 0);
}

// An edge drag keeps the band between a third of an octave and two octaves (against the other edge as
// it was at the press) and inside the parameters' ranges; the parameters snap to whole hertz.
TEST_F (Zone, EdgeDragsStopAtTheirLimits)
{
    struct Case
    {
        int edge;
        float toX;
        double expectedHz;
        const char* what;
    };
    const Case cases[] = {
        { ZoneView::dragLowEdge, 0.0f, 100.0, "low edge far left: the parameter's floor" },
        { ZoneView::dragLowEdge, (float) viewWidth, 400.0 / thirdOctave, "low edge far right: a third below 400" },
        { ZoneView::dragHighEdge, 0.0f, 200.0 * thirdOctave, "high edge far left: a third above 200" },
        { ZoneView::dragHighEdge, (float) viewWidth, 800.0, "high edge far right: two octaves above 200" },
    };

    for (const auto& c : cases)
    {
        processor.setPlainValue (parameterIds::zoneLow, 200.0f);
        processor.setPlainValue (parameterIds::zoneHigh, 400.0f);
        host.clear();
        const auto edgeX = view.xOfFrequency (c.edge == ZoneView::dragLowEdge ? 200.0 : 400.0);
        drag (edgeX, c.toX, plotMiddleY());

        const auto moved = c.edge == ZoneView::dragLowEdge ? lowValue() : highValue();
        const auto other = c.edge == ZoneView::dragLowEdge ? highValue() : lowValue();
        EXPECT_NEAR (moved, c.expectedHz, 0.6) << c.what; // snapped to whole hertz
        EXPECT_FLOAT_EQ (other, c.edge == ZoneView::dragLowEdge ? 400.0f : 200.0f) << c.what;

        // One gesture, on the dragged edge's parameter only.
        const auto index = c.edge == ZoneView::dragLowEdge ? lowIndex() : highIndex();
        EXPECT_EQ (host.gestureBegins[index], 1) << c.what;
        EXPECT_EQ (host.gestureEnds[index], 1) << c.what;
        EXPECT_EQ (host.totalGestures(), 1) << c.what;
        EXPECT_EQ (view.getDragMode(), ZoneView::dragNone);
    }
}

// The whole band keeps its width in octaves and stops when either edge meets its limit.
TEST_F (Zone, BandDragKeepsItsWidthUntilAnEdgeMeetsItsLimit)
{
    struct Case
    {
        float toX;
        float low, high;
        const char* what;
    };
    const Case cases[] = { { (float) viewWidth + 500.0f, 750.0f, 1500.0f, "right: the high edge stops at 1500" },
        { -500.0f, 100.0f, 200.0f, "left: the low edge stops at 100" } };
    const auto middle = (float) (view.xOfFrequency (200.0) + view.xOfFrequency (400.0)) / 2.0f;

    for (const auto& c : cases)
    {
        processor.setPlainValue (parameterIds::zoneLow, 200.0f);
        processor.setPlainValue (parameterIds::zoneHigh, 400.0f);
        host.clear();
        drag (middle, c.toX, plotMiddleY());
        EXPECT_NEAR (lowValue(), c.low, 0.5f) << c.what;
        EXPECT_NEAR (highValue(), c.high, 0.5f) << c.what;
        EXPECT_EQ (host.gestureBegins[lowIndex()], 1) << c.what;
        EXPECT_EQ (host.gestureBegins[highIndex()], 1) << c.what;
        EXPECT_EQ (host.gestureEnds[lowIndex()], 1) << c.what;
        EXPECT_EQ (host.gestureEnds[highIndex()], 1) << c.what;
    }

    // A small move: both edges by the same ratio.
    processor.setPlainValue (parameterIds::zoneLow, 200.0f);
    processor.setPlainValue (parameterIds::zoneHigh, 400.0f);
    drag (middle, middle + 30.0f, plotMiddleY());
    EXPECT_NEAR (highValue() / lowValue(), 2.0, 0.01);
    EXPECT_GT (lowValue(), 220.0f);
}

// The right button starts nothing: no drag, no gesture, no change.
TEST_F (Zone, RightButtonStartsNoGesture)
{
    const auto xl = view.xOfFrequency (200.0);
    const juce::Point<float> down { xl, plotMiddleY() }, to { xl - 100.0f, plotMiddleY() };
    view.mouseDown (test::mouseEvent (view, down, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (view.getDragMode(), ZoneView::dragNone);
    view.mouseDrag (test::mouseEvent (view, to, down, juce::ModifierKeys::rightButtonModifier));
    view.mouseUp (test::mouseEvent (view, to, down));

    EXPECT_EQ (host.totalGestures(), 0);
    EXPECT_EQ (host.totalChanges(), 0);
    EXPECT_FLOAT_EQ (lowValue(), 200.0f);
}

// A double-click in the plot, or up to 7 px above or below it, resets both edges, each as one complete
// gesture; a drag in progress has its gestures ended first. Elsewhere it only ends the drag.
TEST_F (Zone, DoubleClickResetsTheBand)
{
    const auto top = view.getPlotArea().getY(), bottom = view.getPlotArea().getBottom();
    struct Case
    {
        float y;
        bool resets;
    };
    const Case cases[] = { { plotMiddleY(), true }, { top - 7.0f, true }, { bottom + 6.9f, true },
        { top - 7.5f, false }, { bottom + 7.0f, false } };

    for (const auto& c : cases)
    {
        processor.setPlainValue (parameterIds::zoneLow, 300.0f);
        processor.setPlainValue (parameterIds::zoneHigh, 900.0f);
        host.clear();

        const juce::Point<float> at { view.xOfFrequency (300.0), c.y };
        const auto pressGrabbed = view.hitTestEdges (at) == ZoneView::dragLowEdge ? 1 : 0;
        view.mouseDown (test::mouseEvent (view, at, juce::ModifierKeys::leftButtonModifier, 2)); // second press
        view.mouseDoubleClick (test::mouseEvent (view, at, juce::ModifierKeys::leftButtonModifier, 2));
        view.mouseUp (test::mouseEvent (view, at, at));

        EXPECT_FLOAT_EQ (lowValue(), c.resets ? 200.0f : 300.0f) << c.y;
        EXPECT_FLOAT_EQ (highValue(), c.resets ? 400.0f : 900.0f) << c.y;
        EXPECT_EQ (host.gestureBegins[lowIndex()], (c.resets ? 1 : 0) + pressGrabbed) << c.y;
        EXPECT_EQ (host.gestureEnds[lowIndex()], host.gestureBegins[lowIndex()]) << c.y;
        EXPECT_EQ (host.gestureBegins[highIndex()], c.resets ? 1 : 0) << c.y;
        EXPECT_EQ (host.gestureEnds[highIndex()], host.gestureBegins[highIndex()]) << c.y;
    }
}

// The view follows its parameters at once: at construction and after every change.
TEST_F (Zone, FollowsItsParameters)
{
    EXPECT_DOUBLE_EQ (view.getLowHz(), 200.0);
    EXPECT_DOUBLE_EQ (view.getHighHz(), 400.0);
    processor.setPlainValue (parameterIds::zoneHigh, 1234.0f);
    EXPECT_DOUBLE_EQ (view.getHighHz(), 1234.0);

    qln::test::LayoutProcessor other;
    other.setPlainValue (parameterIds::zoneLow, 321.0f);
    const ZoneView fresh (other.parameter (parameterIds::zoneLow), other.parameter (parameterIds::zoneHigh));
    EXPECT_DOUBLE_EQ (fresh.getLowHz(), 321.0);
}

// The header, read from the right: value, "NOW" (only while on), "NOT LIFTED".
TEST_F (Zone, HeaderTexts)
{
    struct Case
    {
        bool enabled;
        float holdBackDb;
        std::vector<juce::String> texts;
    };
    const Case cases[] = {
        { false, 3.0f, { "OFF", "NOT LIFTED" } },
        { true, 3.24f, { minusSign + "3.2 dB", "NOW", "NOT LIFTED" } },
        { true, 0.0f, { "0.0 dB", "NOW", "NOT LIFTED" } },
        { true, 0.04f, { "0.0 dB", "NOW", "NOT LIFTED" } },
        { true, 12.06f, { minusSign + "12.1 dB", "NOW", "NOT LIFTED" } },
    };

    for (const auto& c : cases)
    {
        view.zoneEnabled = c.enabled;
        view.holdBackDb = c.holdBackDb;
        const auto header = headerTexts();
        ASSERT_EQ (header.size(), c.texts.size()) << c.holdBackDb;

        // Drawn right to left, each box left of the previous one; the first ends 2 in from the right.
        float previousLeft = view.getPlotArea().getRight();
        for (std::size_t i = 0; i < header.size(); ++i)
        {
            EXPECT_EQ (header[i].text, c.texts[i]);
            EXPECT_TRUE (header[i].fits) << header[i].text;
            EXPECT_LT (header[i].box.getRight(), previousLeft) << header[i].text;
            previousLeft = header[i].box.getX();
        }
        EXPECT_NEAR (header[0].box.getRight(), view.getPlotArea().getRight() - 2.0f, 1.0f);
    }
}

// The background's texts: the axis labels under their grid lines, the caption at the top left.
TEST_F (Zone, BackgroundTexts)
{
    const auto rendering =
        test::renderPainting (viewWidth, viewHeight, 1.0f, [this] (juce::Graphics& g) { view.renderBackground (g); });
    const std::pair<const char*, double> labels[] = { { "100", 100.0 }, { "200", 200.0 }, { "500", 500.0 },
        { "1k", 1000.0 }, { "2k", 2000.0 }, { "5k", 5000.0 } };
    ASSERT_EQ (rendering.texts.size(), std::size (labels) + 1);
    for (std::size_t i = 0; i < std::size (labels); ++i)
    {
        const auto& text = rendering.texts[i];
        EXPECT_EQ (text.text, labels[i].first);
        EXPECT_NEAR (text.box.getCentreX(), view.xOfFrequency (labels[i].second), 0.5f) << text.text;
        EXPECT_GE (text.box.getY(), view.getInnerArea().getBottom()) << text.text;
        EXPECT_LE (text.box.getBottom(), (float) viewHeight) << text.text;
        EXPECT_TRUE (text.fits) << text.text;
    }
    EXPECT_EQ (rendering.texts.back().text, "INPUT");
    EXPECT_LE (rendering.texts.back().box.getBottom(), ZoneView::headerHeight);
}

// The background is rendered once per size and pixel scale: repaints reuse it, a scale change of more
// than 0.01 or a resize renders it again.
TEST_F (Zone, BackgroundIsRenderedOncePerSizeAndScale)
{
    EXPECT_TRUE (view.getBackgroundImage().isNull());
    test::renderComponent (view, 1.0f);
    const auto* first = view.getBackgroundImage().getPixelData();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (view.getBackgroundImage().getWidth(), viewWidth);

    test::renderComponent (view, 1.0f);
    test::renderComponent (view, 1.005f);
    EXPECT_EQ (view.getBackgroundImage().getPixelData(), first);

    test::renderComponent (view, 2.0f);
    const auto* second = view.getBackgroundImage().getPixelData();
    EXPECT_NE (second, first);
    EXPECT_EQ (view.getBackgroundImage().getWidth(), 2 * viewWidth);
    EXPECT_FLOAT_EQ (view.getBackgroundScale(), 2.0f);
    test::renderComponent (view, 2.0f);
    EXPECT_EQ (view.getBackgroundImage().getPixelData(), second);

    view.setSize (400, viewHeight);
    EXPECT_TRUE (view.getBackgroundImage().isNull());

    view.setSize (0, 0); // nothing meaningful to draw, but no failure either
    juce::Image tiny (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (tiny);
    view.paint (g);
    EXPECT_EQ (view.getBackgroundImage().getWidth(), 1);
}

// The picture: the hold-back curve only while on, the handles amber while on and grey while off, the
// spectrum only with an analyser.
TEST_F (Zone, PaintsCurveHandlesAndSpectrum)
{
    const auto centreX = juce::roundToInt (view.xOfFrequency (std::sqrt (200.0 * 400.0)));
    const auto inner = view.getInnerArea();
    const auto curveY = juce::roundToInt (inner.getY() + 1.0f + inner.getHeight() * 6.0f / 26.666668f);
    const auto handleX = juce::roundToInt (view.xOfFrequency (200.0));
    const auto handleY = juce::roundToInt (view.getPlotArea().getY() - 3.0f);

    view.holdBackDb = 6.0f;
    view.zoneEnabled = true;
    auto image = test::renderComponent (view, 1.0f).image;
    const auto curve = image.getPixelAt (centreX, curveY);
    EXPECT_GT (curve.getRed(), 200);
    const auto handle = image.getPixelAt (handleX, handleY);
    EXPECT_GT ((int) handle.getRed() - (int) handle.getBlue(), 80); // amber

    view.zoneEnabled = false;
    image = test::renderComponent (view, 1.0f).image;
    EXPECT_LT (image.getPixelAt (centreX, curveY).getRed(), 120);
    const auto grey = image.getPixelAt (handleX, handleY);
    EXPECT_LT (std::abs ((int) grey.getRed() - (int) grey.getBlue()), 40);

    // Outside the band, low in the plot: the input's blue shows only with an analyser.
    const auto farX = juce::roundToInt (view.xOfFrequency (700.0));
    const auto lowY = juce::roundToInt (inner.getBottom() - 10.0f);
    const auto without = (int) image.getPixelAt (farX, lowY).getBlue();
    SpectrumAnalyser analyser;
    fillAnalyser (analyser);
    view.analyser = &analyser;
    image = test::renderComponent (view, 1.0f).image;
    EXPECT_GT ((int) image.getPixelAt (farX, lowY).getBlue(), without + 40);
}

// The band's shading: strongest at its centre, gone far from it, and at 0.4 of its strength while the
// zone is off.
TEST_F (Zone, ShadingFadesWhileTheZoneIsOff)
{
    const auto inner = view.getInnerArea();
    const auto y = juce::roundToInt (inner.getBottom() - 5.0f); // below the hold-back curve
    const auto centreX = juce::roundToInt (view.xOfFrequency (std::sqrt (200.0 * 400.0)));
    const auto farX = juce::roundToInt (view.xOfFrequency (3000.0));
    const auto redExcess = [&] (bool enabled)
    {
        view.zoneEnabled = enabled;
        const auto image = test::renderComponent (view, 1.0f).image;
        return (float) image.getPixelAt (centreX, y).getRed() - (float) image.getPixelAt (farX, y).getRed();
    };

    const auto on = redExcess (true), off = redExcess (false);
    EXPECT_GT (on, 25.0f);
    EXPECT_NEAR (off / on, 0.4f, 0.08f); // rounding of two small alphas
}

// The off state's dimming, measured where the shading is strongest: the 2 px foot under the plot is
// shaded at 0.9 of the band's share, and at 0.4 of that while the zone is off. (The older check, in the
// faint shading above the foot, lets 0.45 pass.)
TEST_F (Zone, OffStateDimsTheFootToFortyPercent)
{
    const auto inner = view.getInnerArea();
    const auto y = juce::roundToInt (inner.getBottom()) + 1; // the foot's second row, clear of the outline
    const auto centreX = juce::roundToInt (view.xOfFrequency (std::sqrt (200.0 * 400.0)) - 0.5);
    const auto farX = juce::roundToInt (view.xOfFrequency (3000.0));
    const auto alertRed = (float) palette::alert.getRed();

    // The alpha of the alert red over the unshaded ground, from the red channel.
    const auto footAlpha = [&] (bool enabled)
    {
        view.zoneEnabled = enabled;
        const auto image = test::renderComponent (view, 1.0f).image;
        const auto ground = (float) image.getPixelAt (farX, y).getRed();
        return ((float) image.getPixelAt (centreX, y).getRed() - ground) / (alertRed - ground);
    };

    const auto on = footAlpha (true), off = footAlpha (false);
    EXPECT_NEAR (on, 0.9f, 0.02f) << "the band's middle holds back nearly all of a 6 dB boost";
    EXPECT_NEAR (off / on, 0.4f, 0.01f);
}

TEST_F (Zone, Snapshots)
{
    SpectrumAnalyser analyser;
    fillAnalyser (analyser);
    struct State
    {
        const char* name;
        bool enabled;
        float holdBack;
        bool withAnalyser;
    };
    const State states[] = { { "on", true, 3.24f, true }, { "off", false, 0.0f, true },
        { "empty", true, 0.0f, false } };

    for (const auto scale : { 1.0f, 2.0f })
        for (const auto& state : states)
        {
            view.zoneEnabled = state.enabled;
            view.holdBackDb = state.holdBack;
            view.analyser = state.withAnalyser ? &analyser : nullptr;
            const auto image = test::renderComponent (view, scale).image;
            juce::Image framed (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
            {
                juce::Graphics g (framed);
                g.fillAll (palette::panel);
                g.drawImageAt (image, 0, 0);
            }
            EXPECT_TRUE (test::writeSnapshot (
                framed, juce::String ("zone-view-") + state.name + "-" + juce::String ((int) scale) + "x")
                             .isEmpty());
        }
}
} // namespace qln::ui
