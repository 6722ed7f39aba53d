/*
 * Draws the faceplate's static artwork and supplies the section layout and caption width that the
 * artwork uses. paintPanel paints back to front: the cheeks, the grained panel and its edge lines,
 * the logo row (recording logoArea), the header rail, each dial's scale from the dials vector
 * filled by addDial, the meter legends, the section frames from panelSections, the lever legends,
 * the scope well and the corner screws. Textures are generated at the target context's physical
 * pixel scale, so the cached image stays sharp at that scale. captionWidth is shared by
 * panelSections and drawSectionFrames, so each frame's gap and its caption box have the same
 * width.
 */
#include "editor/Faceplate.h"

#include "ui/Fonts.h"
#include "ui/PaintingNotation.h"
#include "ui/Palette.h"
#include "ui/Shading.h"
#include "ui/TextConstants.h"
#include "ui/TextLine.h"
#include "ui/Textures.h"

#include <qln/ProductVersion.h>

#include <array>
#include <cmath>

// The panel artwork, drawn once per physical pixel scale into the faceplate's cached image, in design
// units of the 1160 x 960 panel:
//
//   | cheek |  logo  QUILLON / MODEL                     preset bar     | cheek |
//   |       |  ================ header rail ==============================|       |
//   |       |  VU meter        TARGET  RANGE  SPEED  FLOOR  NATURAL-TIGHT  |       |
//   |       |  METER  ACTIVITY     LEARN  note                            |       |
//   |       |  [LEVEL] [COLOUR] [PRE-COMP] [LATENCY] [MONITOR]            |       |
//   |       |  [NO-LIFT ZONE ....................................]        |       |
//   |       |  scope well                                                 |       |
namespace qln
{
using namespace ui::notation;
using namespace faceplateAreas;
namespace palette = ui::palette;
namespace fonts = ui::fonts;

namespace
{
// The grained panel spans x 40 to 1120, between two 40-unit cheeks at 0 to 40 and 1120 to 1160.
constexpr float panelLeft = 40.0f, panelRight = 1120.0f, cheekWidth = 40.0f;
constexpr float height = (float) faceplateHeight;
// Plus and minus 3π/4 radians; scaleSweep is their difference, 3π/2, and maps a mark's fraction
// 0..1 onto the arc. For example, fraction 0.5 gives 0.5 × 4.712 − 2.356 = 0, the middle of the
// sweep.
constexpr float startAngle = -2.3561945f, endAngle = 2.3561945f; // dial scales: -135 to +135 degrees
constexpr float scaleSweep = 4.712389f;
constexpr float sectionCorner = 4.0f;

const auto centred = juce::Justification::centred;
const auto centredLeft = juce::Justification::centredLeft;
const auto centredRight = juce::Justification::centredRight;

/** The lever toggles' legends: centre x, the text for the up position (parameter below 0.5), then down. */
struct ToggleLegend
{
    float x;
    const char* up;
    const char* down;
};

// The x values are the lever centres. drawLegends prints each `up` text in the row at y 372.5 and
// each `down` text in the row at y 456.5.
const std::array<ToggleLegend, 3> toggleLegends { { { 591.0f, "OFF", "ON" }, { 821.0f, "STUDIO", "LOW" },
    { 981.0f, "ACTIVE", "BYPASS" } } };

// One cheek: a brushed-metal strip stretched over its 40 units, a shadow cast onto it by the panel
// edge, a 1-unit highlight on its outer edge and two screw wells.
void drawCheek (juce::Graphics& g, float scale, bool left)
{
    const auto x0 = left ? 0.0f : panelRight;
    const auto edge = left ? panelLeft : panelRight;
    const auto shadeEnd = left ? edge - 9.0f : edge + 9.0f;

    g.drawImage (
        ui::makeBrushedMetal ((int) cheekWidth, faceplateHeight, scale, false, palette::metal, left ? 11u : 12u),
        { x0, 0.0f, cheekWidth, height }, juce::RectanglePlacement::stretchToFit);

    // The gradient runs from 45% black at the panel edge to clear 9 units into the cheek. The left
    // cheek is shaded from 40 back to 31, and the right cheek from 1120 out to 1129.
    g.setGradientFill (
        juce::ColourGradient (withAlpha (black, 0.45f), edge, 0.0f, black.withAlpha (0.0f), shadeEnd, 0.0f, false));
    g.fillRect (juce::Rectangle<float> (left ? 31.0f : panelRight, 0.0f, 9.0f, height));

    g.setColour (withAlpha (white, 0.45f));
    g.fillRect (juce::Rectangle<float> (left ? 0.0f : 1159.0f, 0.0f, 1.0f, height));

    // The 30-wide wells sit 3.5 units in from each outer edge (3.5 to 33.5 and 1126.5 to 1156.5),
    // so the two cheeks mirror each other.
    const auto wellX = left ? 3.5f : 1126.5f;
    ui::drawScrewWell (g, { wellX, 49.0f, 30.0f, 18.0f });
    ui::drawScrewWell (g, { wellX, 893.0f, 30.0f, 18.0f });
}

// Large dials take their caption at the fixed row y 96 and a 30-tick scale from r+7 to r+13, with
// their marks placed at r+24 by drawDialScale. Small dials take their caption at captionY and a
// 20-tick scale with no marks passed in; their marks are drawn by the loop below.
void drawDialArtwork (juce::Graphics& g, const Dial& dial)
{
    const auto c = dial.centre;
    const auto r = dial.radius;

    if (dial.large)
    {
        ui::drawTextLine (g, dial.caption, { c.x - 65.0f, 96.0f, 130.0f, 16.0f }, fonts::jostBold (12.88f), centred,
            palette::legend, 0.18f);
        ui::drawDialScale (g, c, r + 7.0f, r + 13.0f, startAngle, endAngle, 30, dial.marks, r + 24.0f,
            fonts::jostBold (10.64f), withAlpha (palette::legend, 0.92f));
        return;
    }

    ui::drawTextLine (g, dial.caption, { c.x - 35.0f, dial.captionY - 6.0f, 70.0f, 12.0f }, fonts::jostBold (9.52f),
        centred, palette::legend, 0.1f);
    ui::drawDialScale (g, c, r + 5.0f, r + 9.0f, startAngle, endAngle, 20, {}, 0.0f, fonts::jostBold (8.96f),
        withAlpha (palette::legend, 0.85f));

    // The end marks of a small dial sit outside the scale, nudged away from the knob's axis.
    for (const auto& mark : dial.marks)
    {
        // Fraction 0 lands at −2.356 rad and is shifted 3 units left; fraction 1 lands at +2.356
        // rad and is shifted 3 units right. Any fraction of 0.5 or more goes right.
        const auto a = mark.fraction * scaleSweep + startAngle;
        const auto p = pointAt (c, a, r + 13.0f);
        const auto d = mark.fraction >= 0.5f ? 3.0f : -3.0f;
        ui::drawTextLine (g, mark.text, { p.x + d - 13.0f, p.y - 2.0f, 26.0f, 10.0f }, fonts::jostMedium (8.4f),
            centred, palette::legendDim);
    }
}

void drawMeterLegends (juce::Graphics& g)
{
    const juce::Point<float> hub { 150.0f, 322.0f };
    // The angles are ±0.8727 rad (about 50°) and 0 around the hub. The labels sit at radius 31 and
    // the dots at radius 23, and the outer two labels are pushed 6 units further outward.
    const std::array<float, 3> angles { -0.8727f, 0.0f, 0.8727f };
    const std::array<const char*, 3> texts { "IN", "GAIN", "OUT" };
    const std::array<float, 3> nudges { -6.0f, 0.0f, 6.0f };

    for (std::size_t i = 0; i < angles.size(); ++i)
    {
        const auto p = pointAt (hub, angles[i], 31.0f);
        ui::drawTextLine (g, texts[i], { p.x + nudges[i] - 20.0f, p.y - 5.5f, 40.0f, 11.0f }, fonts::jostBold (9.52f),
            centred, palette::legend, 0.1f);

        const auto dot = pointAt (hub, angles[i], 23.0f);
        g.setColour (withAlpha (palette::legend, 0.8f));
        g.fillEllipse (dot.x - 1.2f, dot.y - 1.2f, 2.4f, 2.4f);
    }
}

// Draws in three passes over all sections: the rounded corners, then the straight edges, then the
// captions.
void drawSectionFrames (juce::Graphics& g, const std::vector<PanelSection>& sections)
{
    g.setColour (withAlpha (palette::legend, 0.32f));
    const auto k = sectionCorner;

    for (const auto& s : sections)
    {
        juce::Path corners;
        // Each quarter curve is its own subpath, so strokePath draws four separate corners of
        // radius k = 4 and never joins them.
        corners.startNewSubPath (s.left, s.top + k);
        corners.quadraticTo (s.left, s.top, s.left + k, s.top);
        corners.startNewSubPath (s.right - k, s.top);
        corners.quadraticTo (s.right, s.top, s.right, s.top + k);
        corners.startNewSubPath (s.left, s.bottom - k);
        corners.quadraticTo (s.left, s.bottom, s.left + k, s.bottom);
        corners.startNewSubPath (s.right - k, s.bottom);
        corners.quadraticTo (s.right, s.bottom, s.right, s.bottom - k);
        g.strokePath (corners, juce::PathStrokeType (1.0f));
    }

    for (const auto& s : sections)
    {
        // The top edge stops at plateLeft and resumes at plateRight, which leaves the caption's
        // gap open.
        g.drawLine (s.left + k, s.top, s.plateLeft, s.top, 1.0f);
        g.drawLine (s.plateRight, s.top, s.right - k, s.top, 1.0f);
        g.drawLine (s.left, s.top + k, s.left, s.bottom - k, 1.0f);
        g.drawLine (s.right, s.top + k, s.right, s.bottom - k, 1.0f);
        g.drawLine (s.left + k, s.bottom, s.right - k, s.bottom, 1.0f);
    }

    for (const auto& s : sections)
    {
        // The caption box has the same captionWidth that panelSections used for the gap, so the
        // text is centred in it. It is 12 tall and centred on the top line. The zone's gap extends
        // 16 units past its centred caption.
        const auto w = captionWidth (s.caption);
        ui::drawTextLine (g, s.caption, { (s.left + s.right) / 2.0f - w / 2.0f, s.top - 6.0f, w, 12.0f },
            fonts::jostBold (11.2f), centred, palette::legend.withAlpha ((juce::uint8) 0xcc), 0.3f);
    }
}

void drawLegends (juce::Graphics& g)
{
    const auto legend = [&g] (const char* text, juce::Rectangle<float> box, float tracking)
    { ui::drawTextLine (g, text, box, fonts::jostBold (9.52f), centred, palette::legend, tracking); };

    for (const auto& t : toggleLegends)
    {
        legend (t.up, { t.x - 30.0f, 372.5f, 60.0f, 11.0f }, 0.12f);
        legend (t.down, { t.x - 30.0f, 456.5f, 60.0f, 11.0f }, 0.12f);
    }

    legend ("TYPE", { 471.0f, 372.0f, 56.0f, 12.0f }, 0.1f);
    legend ("OFF", { 74.0f, 514.5f, 60.0f, 11.0f }, 0.12f);
    legend ("ON", { 74.0f, 576.5f, 60.0f, 11.0f }, 0.12f);
    legend ("LOW", { 855.0f, 515.0f, 60.0f, 12.0f }, 0.1f);
    legend ("HIGH", { 855.0f, 555.0f, 60.0f, 12.0f }, 0.1f);

    // The box is 10 units wider than the lamp and centred under it: 62 + 10 = 72 wide, centred on
    // x 1049, so it spans 1013 to 1085.
    const auto deltaWidth = deltaLampArea.getWidth() + 10.0f;
    ui::drawTextLine (g, "WET " + ui::minusSign + " DRY",
        { deltaLampArea.getCentreX() - deltaWidth / 2.0f, 446.5f, deltaWidth, 11.0f }, fonts::jostBold (8.96f), centred,
        palette::legendDim, 0.12f);
}

void drawScopeWell (juce::Graphics& g, float scale)
{
    const auto well = scopeWellArea;
    constexpr float corner = 6.0f;

    // The shadow comes first, so the well's metal covers it everywhere except its offset blur.
    ui::drawRoundedShadow (g, well, corner, { 0.0f, 4.0f }, 10.0f, 0.8f);
    g.drawImage (ui::makeBrushedMetal ((int) well.getWidth(), (int) well.getHeight(), scale, true, palette::metal, 5u),
        well, juce::RectanglePlacement::stretchToFit);

    // Rounds the texture's corners: the panel colour between the well's outer rectangle and its rounded shape.
    juce::Path mask;
    // With non-zero winding off (even-odd), the rounded shape cancels the inside. Only the four
    // corner slivers between the 1-unit-expanded rectangle and the rounded shape get panel colour.
    // The expansion also covers the texture's outer edge.
    mask.addRectangle (well.expanded (1.0f));
    mask.addRoundedRectangle (well, corner);
    mask.setUsingNonZeroWinding (false);
    g.setColour (palette::panel);
    g.fillPath (mask);

    // A light rim half a unit inside and a dark rim on the edge give the well its bevel.
    g.setColour (white.withAlpha ((juce::uint8) 0x80));
    g.drawRoundedRectangle (well.reduced (0.5f), corner, 1.0f);
    g.setColour (black.withAlpha ((juce::uint8) 0x80));
    g.drawRoundedRectangle (well, corner, 1.0f);

    // The scope view sits 8 units inside the well on each side (82 against 74, 996 wide against
    // 1012), and the inset is drawn there.
    ui::drawInsetPanel (g, scopeViewArea, 2.0f, 2.0f);
}
} // namespace

//==============================================================================
float captionWidth (const juce::String& text) { return ui::textWidth (text, fonts::jostBold (11.2f), 0.3f) + 16.0f; }

std::vector<PanelSection> panelSections()
{
    struct Frame
    {
        const char* caption;
        float left, right, top, bottom;
    };

    // The top row shares y 360 to 494 and leaves an 8-unit gutter between neighbours, for example
    // 300 to 308.
    const Frame frames[] = { { "LEVEL", 64.0f, 300.0f, 360.0f, 494.0f }, { "COLOUR", 308.0f, 542.0f, 360.0f, 494.0f },
        { "PRE-COMP", 550.0f, 772.0f, 360.0f, 494.0f }, { "LATENCY", 780.0f, 932.0f, 360.0f, 494.0f },
        { "MONITOR", 940.0f, 1094.0f, 360.0f, 494.0f } };

    std::vector<PanelSection> sections;

    for (const auto& f : frames)
    {
        // Each gap is centred on its frame. For example, LEVEL spans 64 to 300, so its gap is
        // centred on 182 and spans 182 ± w/2.
        const auto w = captionWidth (f.caption);
        const auto centre = (f.left + f.right) / 2.0f;
        sections.push_back ({ f.left, f.right, f.top, f.bottom, f.caption, centre - w / 2.0f, centre + w / 2.0f });
    }

    // The zone's gap is 16 units wider on the right: the zone lamp sits there.
    const auto zoneCaption = "NO-LIFT ZONE";
    const auto w = captionWidth (zoneCaption);
    // The zone spans the full row width, 64 to 1094, whose midpoint is 579. Its gap starts at 579
    // − w/2 and ends 16 units past 579 + w/2.
    sections.push_back ({ 64.0f, 1094.0f, 506.0f, 596.0f, zoneCaption, 579.0f - w / 2.0f, 579.0f + w / 2.0f + 16.0f });
    return sections;
}

void Faceplate::paintPanel (juce::Graphics& g)
{
    // Every texture below is generated at this scale, so an image rendered for a 2× context gets
    // 2× texture detail.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    drawCheek (g, scale, true);
    drawCheek (g, scale, false);

    // The grain covers the 1080-unit panel between the cheeks.
    g.drawImage (ui::makePanelGrain ((int) (panelRight - panelLeft), scale, palette::panel),
        { panelLeft, 0.0f, panelRight - panelLeft, height }, juce::RectanglePlacement::stretchToFit);

    // A faint highlight along the top, then dark lines on the bottom and on both panel edges (x 40
    // and x 1119).
    g.setColour (withAlpha (white, 0.1f));
    g.fillRect (juce::Rectangle<float> (panelLeft, 0.0f, 1080.0f, 1.0f));
    g.setColour (withAlpha (black, 0.6f));
    g.fillRect (juce::Rectangle<float> (panelLeft, 958.5f, 1080.0f, 1.5f));
    g.fillRect (juce::Rectangle<float> (panelLeft, 0.0f, 1.0f, height));
    g.fillRect (juce::Rectangle<float> (1119.0f, 0.0f, 1.0f, height));

    // Logo row: the maker's word with its shadow, a divider, the product name and the model line.
    const auto logoFont = fonts::archivoExpandedBlack (36.0f);
    const auto logoWidth = ui::textWidth ("norvo.", logoFont, 0.0f);
    // logoArea is recorded here, so the logo's size follows its measured text width plus 4 units.
    logoArea = { 82.0f, 22.0f, logoWidth + 4.0f, 44.0f };
    // The shadow copy is drawn first, 1 unit lower in 60% black, so the legend-coloured word lands
    // on top.
    ui::drawTextLine (
        g, "norvo.", logoArea.translated (0.0f, 1.0f), logoFont, centredLeft, withAlpha (black, 0.6f), 0.0f, false);
    ui::drawTextLine (g, "norvo.", logoArea, logoFont, centredLeft, palette::legend);

    // The divider sits 16 units after the logo, and the name and model lines start 16 units after
    // the divider.
    const auto u = 82.0f + logoArea.getWidth() + 16.0f;
    g.setGradientFill (juce::ColourGradient (palette::outline, u, 24.0f, palette::metal, u, 62.0f, false));
    g.fillRect (juce::Rectangle<float> (u, 26.0f, 1.5f, 34.0f));

    ui::drawTextLine (g, "QUILLON", { u + 16.0f, 24.0f, 330.0f, 20.0f }, fonts::jostBold (15.68f), centredLeft,
        palette::legend, 0.26f);
    // U+00B7, a middle dot, separates the model from productVersion.
    const auto dot = juce::String::charToString ((juce::juce_wchar) 0x00b7);
    ui::drawTextLine (g, "MODEL QLN-1   " + dot + "   " + productVersion, { u + 16.0f, 45.0f, 330.0f, 14.0f },
        fonts::jostBold (10.64f), centredLeft, palette::legendDim, 0.28f);

    // Header rail.
    g.drawImage (ui::makeBrushedMetal (1080, 6, scale, true, palette::metal, 3u), { panelLeft, 80.0f, 1080.0f, 6.0f },
        juce::RectanglePlacement::stretchToFit);
    // A light line on top of the rail and two dark lines below it make the rail look raised.
    g.setColour (withAlpha (white, 0.55f));
    g.fillRect (juce::Rectangle<float> (panelLeft, 80.0f, 1080.0f, 1.0f));
    g.setColour (withAlpha (black, 0.7f));
    g.fillRect (juce::Rectangle<float> (panelLeft, 85.0f, 1080.0f, 1.0f));
    g.setColour (withAlpha (black, 0.35f));
    g.fillRect (juce::Rectangle<float> (panelLeft, 86.0f, 1080.0f, 2.0f));

    // The dials are drawn in the order addDial recorded them.
    for (const auto& dial : dials)
        drawDialArtwork (g, dial);

    ui::drawRoundedShadow (g, vuMeterArea, 9.0f, { 0.0f, 5.0f }, 12.0f, 0.85f);
    drawMeterLegends (g);

    ui::drawTextLine (
        g, "METER", { 72.0f, 316.0f, 50.0f, 12.0f }, fonts::jostBold (10.64f), centredLeft, palette::legend, 0.22f);
    // ACTIVITY is right-aligned, so it ends at x 356. In the LEARN note that follows, the literal
    // is split after the en dash's escape; "30" are hex digits and would otherwise extend the \x
    // escape.
    ui::drawTextLine (g, "ACTIVITY", { 256.0f, 316.0f, 100.0f, 12.0f }, fonts::jostBold (10.64f), centredRight,
        palette::legend, 0.22f);
    // The LEARN note follows the key: 20 units right of its lamp, on its centre line.
    ui::drawTextLine (g,
        juce::String::fromUTF8 ("LISTENS 10\xe2\x80\x93"
                                "30 s, THEN SETS TARGET \xc2\xb7 FLOOR \xc2\xb7 RANGE"),
        { learnLampArea.getRight() + 20.0f, learnLampArea.getCentreY() - 6.0f, 460.0f, 12.0f }, fonts::jostBold (9.52f),
        centredLeft, palette::legendDim, 0.16f);

    // The sections are rebuilt on each render because captionWidth measures text.
    drawSectionFrames (g, panelSections());
    drawLegends (g);
    drawScopeWell (g, scale);

    // The four screws sit 16 units inside the panel edges (40 + 16 = 56, 1120 − 16 = 1104) and 18
    // units from the top and bottom.
    for (const auto centre : { juce::Point<float> (56.0f, 18.0f), juce::Point<float> (1104.0f, 18.0f),
             juce::Point<float> (56.0f, 942.0f), juce::Point<float> (1104.0f, 942.0f) })
        ui::drawScrew (g, centre, 6.5f);
}
} // namespace qln
