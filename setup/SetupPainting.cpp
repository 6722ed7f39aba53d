// SetupComponent: painting, layout and window dragging. All coordinates are units of the 800 by 520
// surface; the formulas also hold for other sizes.

#include "setup/SetupComponent.h"

#include "qln/ProductVersion.h"
#include "setup/SetupColours.h"
#include "setup/SetupPages.h"
#include "ui/Fonts.h"
#include "ui/PanelDetails.h"
#include "ui/Random48.h"
#include "ui/Shading.h"
#include "ui/TextLine.h"

#include <cmath>

namespace qln::setup
{
namespace
{
// Layout in surface units: the panel is at most 220 wide, the content starts at 260 (the panel
// plus a 40 gap) and keeps 80 free on the right. resized and paintPage take contentVerticalMargin
// from the height to get the content height.
constexpr int panelWidthMax = 220, contentX = 260, contentRightMargin = 80, contentVerticalMargin = 60;
// titleTop is the heading's top and is also added to the button row's y in resized; pageTop is
// where the page widgets and most page text start.
constexpr int titleTop = 30, pageTop = 94;

// The left panel's texture: the same seed paints the same panel at every start.
constexpr std::uint64_t panelSeed = 1511;
// Texture parameters: each row gets one offset within ±rowOffsetSpread/2; along a row, driftStep
// and driftKeep form a decaying random walk; grainSpread is per-pixel noise.
constexpr double rowOffsetSpread = 0.035, driftStep = 0.08, driftKeep = 0.92, grainSpread = 0.05;
// Brightness rises quadratically toward the top and falls linearly toward the bottom: at y 0 the
// base is 1.1, and near the last row it approaches 0.92.
constexpr double baseTopLift = 0.1, baseBottomDrop = 0.08;
// Channel values at brightness 1.0, which each pixel's v scales. For example, v 1.1 gives 25, 26
// and 30 after rounding.
constexpr double panelRed = 23.0, panelGreen = 24.0, panelBlue = 27.0;
// A repaint at a pixel scale within 0.01 of the cached one reuses panelImage instead of rendering
// it again.
constexpr float rescaleTolerance = 0.01f;

// The screws sit 16 in from each panel corner. The step list starts at y 178 with 32 between rows.
constexpr float screwRadius = 4.5f, screwInset = 16.0f;
constexpr float stepTop = 178.0f, stepPitch = 32.0f;

// The dot colour for steps after the current one.
const juce::Colour laterStepDot { 0xff3c3e43 };

// One line of text with letter tracking, drawn through ui::drawTextLine, left aligned and
// vertically centred in the box.
void line (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const juce::Font& font,
    juce::Colour colour, float tracking)
{
    ui::drawTextLine (g, text, box, font, juce::Justification::centredLeft, colour, tracking);
}

/** The framework's plain text call with an ellipsis, for lines whose content is not ours to fit. */
void plainLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const juce::Font& font,
    juce::Colour colour)
{
    // The final true lets drawText end a line that is too wide with an ellipsis, for paths and
    // item names of any length.
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centredLeft, true);
}

// The fixed seed makes this deterministic, so a re-render at a new scale gives the same pattern.
// The size is in physical pixels.
juce::Image renderPanelTexture (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    ui::Random48 random (panelSeed);
    // All row offsets are drawn before any pixel, so they take the first `height` random numbers;
    // reordering these loops would change every pixel.
    std::vector<double> rowOffset ((size_t) height);

    for (auto& offset : rowOffset)
        offset = (random.nextUnit() - 0.5) * rowOffsetSpread;

    // writeOnly is enough because the loops below set every pixel.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    // Rounds and clamps to 0..255, so a v far outside the usual range saturates instead of
    // wrapping around in the cast to uint8.
    const auto channel = [] (double v, double scale)
    { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v * scale)); };

    for (int y = 0; y < height; ++y)
    {
        // t runs from 0 on the top row to (height-1)/height on the last row.
        const auto t = (double) y / height;
        const auto base = 1.0 + baseTopLift * (1.0 - t) * (1.0 - t) - baseBottomDrop * t;
        // Drift restarts at 0 on every row, so rows do not carry into each other.
        auto drift = 0.0;

        for (int x = 0; x < width; ++x)
        {
            // Two draws per pixel in this order, u1 for the drift and u2 for the grain; swapping
            // them changes the texture.
            const auto u1 = random.nextUnit();
            const auto u2 = random.nextUnit();
            // Each step keeps 92% of the previous drift and adds at most ±0.04, so the drift never
            // exceeds 0.04 / 0.08 = 0.5 in size.
            drift = (u1 - 0.5) * driftStep + drift * driftKeep;
            const auto v = base + rowOffset[(size_t) y] + drift + (u2 - 0.5) * grainSpread;
            // Alpha is always 255, so the panel is opaque and fully covers the background under
            // it.
            pixels.setPixelColour (x, y,
                juce::Colour (
                    channel (v, panelRed), channel (v, panelGreen), channel (v, panelBlue), (juce::uint8) 255));
        }
    }

    return image;
}

/** The product badge in a square box: bars of a level meter between two dotted guide rows. */
void drawBadge (juce::Graphics& g, juce::Rectangle<float> box)
{
    // The badge is designed on a 512-unit square. For the 54-wide box in paintPanel, one unit is
    // about 0.105 pixels.
    const auto d = box.getWidth() / 512.0f; // one design unit
    const auto at = [&] (float x, float y) { return juce::Point<float> (box.getX() + x * d, box.getY() + y * d); };

    // A diagonal gradient from the top left to the bottom right, with a middle stop at 0.55.
    juce::ColourGradient body (
        juce::Colour (0xff2b2c31), box.getTopLeft(), juce::Colour (0xff060708), box.getBottomRight(), false);
    body.addColour (0.55, juce::Colour (0xff141518));
    g.setGradientFill (body);
    // The corner radius is in surface units, not design units, so it does not scale with d.
    const auto corner = 10.8f;
    g.fillRoundedRectangle (box, corner);

    const auto middleY = box.getCentreY();
    // A radial gradient centred at 62% of the width on the middle line, reaching 117% of the
    // width. The accent fades from alpha 0x4c through 0x1a at 0.45 to nothing.
    juce::ColourGradient warmth (colours::accent.withAlpha ((juce::uint8) 0x4c), box.getX() + 0.62f * box.getWidth(),
        middleY, colours::accent.withAlpha (0.0f), box.getX() + 1.17f * box.getWidth(), middleY, true);
    warmth.addColour (0.45, colours::accent.withAlpha ((juce::uint8) 0x1a));
    g.setGradientFill (warmth);
    g.fillRoundedRectangle (box, corner);

    // The stroke width is scaled by d and uses rounded caps, for the guide lines.
    const juce::PathStrokeType roundStroke (4.0f * d, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    for (const auto rowY : { 143.0f, 369.0f })
    {
        g.setColour (colours::accent.withAlpha ((juce::uint8) 0x80));
        const auto dot = 4.4f * d;

        // Dots every 12 units from 60 to 276: 19 dots per row.
        for (auto x = 60.0f; x <= 276.0f; x += 12.0f)
            g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre (at (x, rowY)));

        // Beyond the dots, each row continues as a solid guide line from 282 to 450.
        juce::Path guide;
        guide.startNewSubPath (at (282.0f, rowY));
        guide.lineTo (at (450.0f, rowY));
        g.setColour (colours::accent.withAlpha ((juce::uint8) 0xb2));
        g.strokePath (guide, roundStroke);
    }

    // x is the bar's centre line and halfHeight its reach above and below the middle, both in
    // design units. Lit bars get a glow and a bright core.
    struct Bar
    {
        float x, halfHeight;
        bool lit;
    };
    const Bar bars[] = { { 100, 66, false }, { 152, 150, false }, { 204, 38, false }, { 256, 116, false },
        { 308, 92, true }, { 360, 92, true }, { 412, 92, true } };
    const auto barWidth = 30.0f * d;

    for (const auto& bar : bars)
    {
        juce::Path path;
        // A vertical path centred on the badge's middle; its stroke width gives the bar its
        // thickness.
        path.startNewSubPath (box.getX() + bar.x * d, middleY - bar.halfHeight * d);
        path.lineTo (box.getX() + bar.x * d, middleY + bar.halfHeight * d);
        const auto stroke = [&] (float width, juce::Colour colour)
        {
            g.setColour (colour);
            g.strokePath (
                path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        };

        // Unlit bars are a single stroke with no glow.
        if (! bar.lit)
        {
            stroke (barWidth, juce::Colour (0xff8a867e));
            continue;
        }

        // Eight translucent strokes, widest first, build the glow. At i 0 the width is 2.8 bar
        // widths; at i 7 it is 1.3125.
        for (int i = 0; i < 8; ++i)
            stroke (
                barWidth * ((1.0f - (float) i * 0.125f) * 1.7f + 1.1f), colours::accent.withAlpha ((juce::uint8) 0x0b));

        // The accent bar goes over the glow, then a narrow bright stripe of 10.2 units goes down
        // its centre.
        stroke (barWidth, colours::accent);
        stroke (10.2f * d, juce::Colour (0xffffe7c2));
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x21));
    // An inner outline 10 units in, at least 0.5 pixels wide, so it stays visible when d is small.
    g.drawRoundedRectangle (box.reduced (10.0f * d), 93.0f * d, juce::jmax (0.5f, 8.0f * d));
}
} // namespace

juce::String SetupComponent::progressLine (float progress, const juce::String& item)
{
    // For example, progress 0.426 rounds to 43 and gives "43 %   " followed by the item.
    return juce::String (juce::roundToInt (progress * 100.0f)) + " %   " + item;
}

juce::String SetupComponent::maintenanceVersionLine (const juce::String& installedVersion)
{
    // The note about this setup's version is added only when compareVersions ranks the installed
    // version below productVersion; an equal or newer one shows just "Version" and the number.
    return "Version " + installedVersion
           + (compareVersions (installedVersion, productVersion) < 0
                   ? "   -   this setup contains " + juce::String (productVersion)
                   : juce::String());
}

juce::String SetupComponent::uninstallText (const juce::String& installedVersion)
{
    // With an empty version the sentence ends at the product's name followed by a full stop;
    // otherwise a space and the version go before the stop.
    return "This removes the plug-in, the standalone app, the manual, the licences, the shortcuts and the menu "
           "entries of norvo Quillon"
           + (installedVersion.isEmpty() ? juce::String() : " " + installedVersion)
           + ".\n\nYour recordings and projects are not touched.";
}

juce::String SetupComponent::programFolderLine (const juce::File& appDir)
{
    // Both prefixes are nine characters, so in the monospaced font the two paths start at the same
    // column.
    return "PROGRAM  " + appDir.getFullPathName();
}

juce::String SetupComponent::vst3FolderLine (const juce::File& vst3Dir)
{
    return "VST3     " + vst3Dir.getFullPathName();
}

float SetupComponent::progressFillWidth (float contentWidth, float progress)
{
    // The 4 allows for the fill's 2-unit inset on each side of the track. Progress is clamped to
    // 0..1. For example, cw 500 at 0.5 gives 248; a cw under 4 gives 0.
    return juce::jmax (0.0f, (contentWidth - 4.0f) * juce::jlimit (0.0f, 1.0f, progress));
}

void SetupComponent::drawSpacedText (
    juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float size, juce::Colour colour)
{
    juce::AttributedString paragraph;
    paragraph.append (text, ui::fonts::jostMedium (1.12f * size), colour);
    paragraph.setLineSpacing (0.35f * size);
    paragraph.setJustification (juce::Justification::left);
    paragraph.setWordWrap (juce::AttributedString::byWord);

    juce::TextLayout layout;
    // The layout height is effectively unbounded, so the layout itself never drops lines.
    layout.createLayout (paragraph, box.getWidth(), 10000000.0f);
    layout.draw (g, box);
}

void SetupComponent::resized()
{
    // | panel (220) | 40 | page content (cw)                      | 80 |
    // |             |    | title, bar, page widgets                |    |
    // |             |    | CANCEL / MANUAL    BACK   NEXT          |    |
    const auto w = getWidth(), h = getHeight();
    // At 800 by 520, cw is 800 - 220 - 80 = 500 and ch is 520 - 60 = 460. The jmax calls keep both
    // at 0 or above on a tiny surface.
    const auto cw = juce::jmax (0, juce::jmax (0, w - panelWidthMax) - contentRightMargin);
    const auto ch = juce::jmax (0, h - contentVerticalMargin);

    // The close button is fixed in the top right corner.
    closeButton.setBounds (w - 46, 10, 36, 30);

    // At full size: bh is 44 and by is 460 - 44 + 30 = 446, so the button row ends at 490.
    const auto bh = juce::jmin (ch, 44);
    const auto by = ch - bh + titleTop;
    // NEXT is up to 150 wide at the right end: x 610 at full size.
    const auto nw = juce::jmin (cw, 150);
    nextButton.setBounds (contentX + cw - nw, by, nw, bh);
    // f is what is left of the width (350), less a 10 gap (340). BACK, up to 120 wide, ends at f
    // (x 480), and CANCEL, up to 120 wide, starts at the content's left edge.
    auto f = cw - nw;
    f -= juce::jmin (f, 10);
    const auto backWidth = juce::jmin (f, 120);
    backButton.setBounds (contentX + f - backWidth, by, backWidth, bh);
    cancelButton.setBounds (contentX, by, juce::jmin (f - backWidth, 120), bh);
    // MANUAL has a fixed size and shares CANCEL's place.
    manualButton.setBounds (contentX, by, 200, 44);

    // a is the height left for page widgets below pageTop: 460 - 44 - 78 = 338. The licence text
    // gets a - 40 = 298 and the accept tick sits at its bottom, at y 404.
    const auto a = juce::jmax (0, ch - bh - 78);
    licenceText.setBounds (contentX, pageTop, cw, juce::jmax (0, a - 40));
    const auto h1 = juce::jmin (a, 28);
    acceptCheck.setBounds (contentX, pageTop + a - h1, cw, h1);
    // area (310 at full size) is the height the options and maintenance layouts share.
    const auto area = a - h1;

    // Options: two folder rows, room for the hint, then the three ticks.
    const auto r1 = juce::jmin (area, 54);
    // Each jmin below takes only what is left, so on a short surface the later widgets shrink to 0
    // instead of overlapping. At full size the rows are 54, 12 and 54, the hint takes 56, and the
    // ticks fall at y 270, 298 and 326.
    appDirRow.setBounds (contentX, pageTop, cw, r1);
    auto left = area - r1;
    const auto rowGap = juce::jmin (left, 12);
    left -= rowGap;
    const auto r2 = juce::jmin (left, 54);
    vst3DirRow.setBounds (contentX, pageTop + r1 + rowGap, cw, r2);
    left -= r2;
    const auto hintSpace = juce::jmin (left, 56);
    left -= hintSpace;
    // The ticks start below the hint space; paintPage draws the hint at the second folder row's
    // bottom.
    auto tickY = vst3DirRow.getBottom() + hintSpace;

    for (auto* check : { &standaloneCheck, &startMenuCheck, &desktopCheck })
    {
        const auto tickHeight = juce::jmin (28, left);
        check->setBounds (contentX, tickY, cw, tickHeight);
        tickY += tickHeight;
        left -= tickHeight;
    }

    // Maintenance: UPDATE across the width when offered, then two rows of two.
    auto v = area < 67 ? 0 : area - 66;
    auto y0 = 30;

    // With UPDATE shown (56 high at y 160, plus a 10 gap), y0 becomes 96 and the first pair sits
    // at 226 instead of 160. UPDATE's visibility must be set before resized runs for this to
    // apply.
    if (updateButton.isVisible())
    {
        const auto uh = juce::jmin (v, 56);
        updateButton.setBounds (contentX, 160, cw, uh);
        const auto gap = juce::jmin (v - uh, 10);
        v -= uh + gap;
        y0 = gap + uh + 30;
    }

    // Two columns: hw is 244 at full size and the right column starts 12 further on, at x 516,
    // with the same width.
    const auto hw = juce::jmin (cw, cw / 2 - 6);
    const auto r = juce::jmin (v, 56);
    const auto rightX = contentX + hw + juce::jmin (cw - hw, 12);
    const auto rightWidth = cw - hw - juce::jmin (cw - hw, 12);
    repairButton.setBounds (contentX, y0 + 130, hw, r);
    resetButton.setBounds (rightX, y0 + 130, rightWidth, r);
    // Without UPDATE, the second row is at 30 + 56 + 12 + 130 = 228. r3 takes only what the first
    // row and its gap left of v.
    const auto rowGap2 = juce::jmin (v - r, 12);
    const auto y1 = y0 + r + rowGap2 + 130;
    const auto r3 = juce::jmin (v - r - rowGap2, 56);
    moveButton.setBounds (contentX, y1, hw, r3);
    uninstallButton.setBounds (rightX, y1, rightWidth, r3);

    // These fixed positions overlap (214 against 198), which the page table allows because the
    // reset ticks and userDataCheck appear on different pages.
    audioSettingsCheck.setBounds (contentX, 164, cw, 28);
    updateRemindersCheck.setBounds (contentX, 198, cw, 28);
    userDataCheck.setBounds (contentX, 214, cw, 28);
}

void SetupComponent::paint (juce::Graphics& g)
{
    // Order matters: the panel and the page draw over the background fill.
    g.fillAll (colours::background);
    paintPanel (g);
    paintPage (g);
}

// The page table decides, given whether an installation was found.
bool SetupComponent::showsMaintenanceSteps() const { return pageInfo (page).showsMaintenanceSteps (installed.found); }

void SetupComponent::paintPanel (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto pw = juce::jmin (w, (float) panelWidthMax);
    // The scale is at least 1, so the texture is never rendered below one pixel per unit.
    const auto scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());

    // Only a missing image or a new scale triggers rendering. A size change alone reuses the
    // image, which drawImage stretches to pw by h.
    if (panelImage.isNull() || std::abs (panelScale - scale) > rescaleTolerance)
    {
        panelImage = renderPanelTexture (
            juce::jmax (1, juce::roundToInt (pw * scale)), juce::jmax (1, juce::roundToInt (h * scale)));
        panelScale = scale;
    }

    g.drawImage (panelImage, { 0.0f, 0.0f, pw, h });

    // A dark line on the panel's last column with a faint light one just left of it marks the
    // panel's edge.
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillRect (pw - 1.0f, 0.0f, 1.0f, h);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.fillRect (pw - 2.0f, 0.0f, 1.0f, h);

    for (const auto& centre : { juce::Point<float> (screwInset, screwInset), { pw - screwInset, screwInset },
             { screwInset, h - screwInset }, { pw - screwInset, h - screwInset } })
        ui::drawScrew (g, centre, screwRadius);

    drawBadge (g, { 28.0f, 40.0f, 54.0f, 54.0f });

    line (g, "norvo.", { 92, 40, 120, 28 }, ui::fonts::archivoExpandedBlack (22.0f), colours::light, 0.0f);
    line (g, "MODEL QLN-1", { 93, 68, 120, 16 }, ui::fonts::jostBold (10.64f), colours::dim, 0.22f);
    line (g, "QUIL", { 28, 106, 180, 18 }, ui::fonts::jostBold (14.56f), colours::light, 0.3f);
    line (g, "LON", { 28, 124, 180, 18 }, ui::fonts::jostBold (14.56f), colours::light, 0.3f);
    line (g, "A VOCAL PROCESSOR BY norvo.", { 28, h - 66, 180, 16 }, ui::fonts::jostBold (10.08f), colours::dim, 0.14f);
    line (g, "SETUP " + juce::String (productVersion), { 28, h - 48, 180, 16 }, ui::fonts::jostBold (10.08f),
        colours::dim, 0.14f);

    // The page's step index comes from the table. noStep (-1) makes no dot current and, since i <
    // -1 never holds, draws every step as a later one.
    const auto maintenanceSteps = showsMaintenanceSteps();
    const juce::StringArray steps = maintenanceSteps
                                        ? juce::StringArray { "INSTALLED", "CHOOSE", "WORKING", "DONE" }
                                        : juce::StringArray { "WELCOME", "LICENCE", "LOCATION", "INSTALL", "DONE" };
    const auto current = maintenanceSteps ? pageInfo (page).maintenanceStep : pageInfo (page).installStep;

    for (int i = 0; i < steps.size(); ++i)
    {
        // Row i sits at 178 + 32·i; the dot is 7 wide, at x 30.5, 5.5 below the row's top.
        const auto y = stepTop + stepPitch * (float) i;
        const juce::Rectangle<float> dot (30.5f, y + 5.5f, 7.0f, 7.0f);

        if (i == current)
            ui::drawGlow (g, dot, 8.0f, colours::accent, 0.35f);

        // Earlier steps get a dimmed accent, the current one the full accent plus a glow, later
        // ones laterStepDot.
        g.setColour (i == current  ? colours::accent
                     : i < current ? colours::accent.withAlpha ((juce::uint8) 0x73)
                                   : laterStepDot);
        g.fillEllipse (dot);
        // Labels are numbered with two digits, as "01  WELCOME".
        line (g, juce::String (i + 1).paddedLeft ('0', 2) + "  " + steps[i], { 50.0f, y, 160.0f, 18.0f },
            ui::fonts::jostBold (12.32f),
            i == current  ? colours::light
            : i < current ? colours::body
                          : colours::dim,
            0.16f);
    }
}

void SetupComponent::paintPage (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    // The same content width as resized, so painted text lines up with the widgets.
    const auto cw = juce::jmax (0.0f, juce::jmax (0.0f, w - (float) panelWidthMax) - (float) contentRightMargin);
    const auto x = (float) contentX;
    const auto version = juce::String (productVersion);

    // The welcome page draws its own heading and returns before the table title, which is empty
    // for it.
    if (page == Page::welcome)
    {
        line (g, "norvo.", { x, 40, 400, 60 }, ui::fonts::archivoExpandedBlack (50.0f), colours::light, 0.0f);
        line (g, "QUILLON", { x, 104, 480, 24 }, ui::fonts::jostBold (21.28f), colours::light, 0.3f);
        g.setColour (colours::accent);
        g.fillRect (x, 136.0f, 46.0f, 3.0f);
        line (g, "VERSION " + version + "   /   VST3 + STANDALONE   /   LINUX 64-BIT", { x, 152, 520, 18 },
            ui::fonts::jostBold (11.76f), colours::body, 0.16f);
        drawSpacedText (g,
            "This setup installs the norvo Quillon VST3 plug-in, the standalone app, the user manual and "
            "the licences. You choose the folders on the next pages.\n\nClose your DAW (Cubase, FL Studio "
            "or any other host) before you continue.",
            { x, 194, cw, 130 }, 15.0f, colours::body);
        return;
    }

    const auto* title = pageInfo (page).title;
    line (g, title, { x, (float) titleTop, cw, 40 }, ui::fonts::jostBold (29.12f), colours::light, 0.12f);
    g.setColour (colours::accent);
    g.fillRect (x, 76.0f, 46.0f, 3.0f);

    switch (page)
    {
        case Page::options:
            // The hint's position depends on vst3DirRow's bounds from resized.
            drawSpacedText (g,
                "Cubase, FL Studio and most hosts scan the standard VST3 folder (the default above). If "
                "you choose another folder, add it to your host's plug-in search paths.",
                { x, (float) vst3DirRow.getBottom() + 4.0f, cw, 40 }, 13.5f, colours::dim);

            // The value is measured the first time the options page is painted and reused
            // afterwards.
            if (! shownSpaceRequired.has_value())
                shownSpaceRequired = spaceRequired (payloadProgram());

            line (g, "SPACE REQUIRED  " + juce::File::descriptionOfSizeInBytes (*shownSpaceRequired),
                { x, (float) desktopCheck.getBottom() + 10.0f, cw, 18 }, ui::fonts::jostBold (11.76f), colours::dim,
                0.14f);
            break;
        case Page::progress:
        {
            // The fraction is read atomically; the item is copied under the lock and drawn after
            // it is released, so the worker is not held up while painting.
            const auto progress = shared->progress.load();
            juce::String item;
            {
                const juce::ScopedLock lock (shared->progressLock);
                item = shared->progressItem;
            }

            // The track is 14 high; the fill is inset by 2, making it 10 high.
            const juce::Rectangle<float> track (x, 124, cw, 14);
            g.setColour (colours::well);
            g.fillRoundedRectangle (track, 3.0f);
            g.setColour (colours::outline);
            g.drawRoundedRectangle (track, 3.0f, 1.0f);
            const juce::Rectangle<float> bar (x + 2.0f, 126.0f, progressFillWidth (cw, progress), 10.0f);
            ui::drawGlow (g, bar, 6.0f, colours::accent, 0.25f);
            g.setColour (colours::accent);
            g.fillRoundedRectangle (bar, 2.0f);
            plainLine (
                g, progressLine (progress, item), { x, 148, cw, 18 }, ui::fonts::dmMonoMedium (11.0f), colours::body);
            break;
        }
        // doneText is drawn as it is; it is written by the page code.
        case Page::done: drawSpacedText (g, doneText, { x, 94, cw, 230 }, 15.0f, colours::body); break;
        case Page::maintenance:
            // The installed version and folders come from `installed`; the folders use the
            // monospaced font so their prefixes align.
            plainLine (g, maintenanceVersionLine (installed.version), { x, 94, cw, 20 }, ui::fonts::jostMedium (16.8f),
                colours::body);
            plainLine (g, programFolderLine (installed.appDir), { x, 118, cw, 16 }, ui::fonts::dmMonoMedium (10.5f),
                colours::dim);
            plainLine (g, vst3FolderLine (installed.vst3Dir), { x, 134, cw, 16 }, ui::fonts::dmMonoMedium (10.5f),
                colours::dim);
            break;
        case Page::reset:
            drawSpacedText (g,
                "Choose what to forget. Your user presets, recordings and projects are not touched; "
                "settings saved inside DAW projects stay with the projects.",
                { x, 94, cw, 60 }, 15.0f, colours::body);
            break;
        case Page::move:
            drawSpacedText (g, "Everything is copied to the new folders first; only then are the old copies removed.",
                { x, (float) vst3DirRow.getBottom() + 10.0f, cw, 40 }, 13.5f, colours::dim);
            break;
        case Page::uninstall:
            drawSpacedText (g, uninstallText (installed.version), { x, 94, cw, 110 }, 15.0f, colours::body);
            break;
        case Page::error:
            // An alert bar on the left; the error text starts 16 to its right, with its width kept
            // at 0 or above.
            g.setColour (colours::alert);
            g.fillRect (x, 94.0f, 4.0f, 60.0f);
            drawSpacedText (g, errorText, { x + 16.0f, 94, juce::jmax (0.0f, cw - 16.0f), 200 }, 15.0f, colours::light);
            break;
        // Welcome has already returned. Licence draws only its title; its widgets show the rest.
        case Page::welcome:
        case Page::licence: break;
    }
}

void SetupComponent::mouseDown (const juce::MouseEvent& event)
{
    // Walks up to the top-level component, so pressing on this surface moves the whole window.
    auto* top = static_cast<juce::Component*> (this);

    while (top->getParentComponent() != nullptr)
        top = top->getParentComponent();

    dragger.startDraggingComponent (top, event);
}

void SetupComponent::mouseDrag (const juce::MouseEvent& event)
{
    auto* top = static_cast<juce::Component*> (this);

    while (top->getParentComponent() != nullptr)
        top = top->getParentComponent();

    // No constrainer is given, so the drag does not limit where the window may go.
    dragger.dragComponent (top, event, nullptr);
}
} // namespace qln::setup
