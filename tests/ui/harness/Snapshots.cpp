#include "ui/harness/Snapshots.h"

#include <cmath>

namespace qln::ui::test
{
namespace
{
int pixelsFor (int units, float scale) { return juce::jmax (1, static_cast<int> (std::lround (units * scale))); }
} // namespace

const DrawnText* findText (const std::vector<DrawnText>& texts, const juce::String& text)
{
    for (const auto& t : texts)
        if (t.text == text)
            return &t;

    return nullptr;
}

Rendering renderPainting (int width, int height, float scale, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, pixelsFor (width, scale), pixelsFor (height, scale), true);
    ProbingRenderer renderer (image);
    {
        juce::Graphics g (renderer);
        g.addTransform (juce::AffineTransform::scale (scale));
        paint (g);
    }
    return { image, renderer.texts() };
}

Rendering renderComponent (juce::Component& component, float scale)
{
    return renderPainting (component.getWidth(), component.getHeight(), scale,
        [&component] (juce::Graphics& g) { component.paintEntireComponent (g, true); });
}

juce::File snapshotDirectory()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("QLN_SNAPSHOT_DIR", {});

    if (fromEnvironment.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (fromEnvironment);

    return juce::File (QLN_BINARY_DIR).getChildFile ("snapshots");
}

juce::String writeSnapshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = snapshotDirectory();

    if (const auto created = folder.createDirectory(); created.failed())
        return "Cannot create " + folder.getFullPathName() + ": " + created.getErrorMessage();

    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);

    if (! stream.openedOk())
        return "Cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();

    if (! juce::PNGImageFormat().writeImageToStream (image, stream))
        return "Cannot encode " + file.getFullPathName();

    return {};
}

juce::Rectangle<int> inkBounds (const juce::Image& image, int threshold)
{
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);
    juce::Rectangle<int> bounds;
    bool found = false;

    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            if (bitmap.getPixelColour (x, y).getAlpha() > threshold)
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                bounds = found ? bounds.getUnion (pixel) : pixel;
                found = true;
            }

    return bounds;
}

bool isBlank (const juce::Image& image) { return inkBounds (image).isEmpty(); }
} // namespace qln::ui::test
