#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

/** Whole-window pictures of the editor kept as PNG files, to prove a change to how the face is
    painted leaves every pixel as it was.
*/
namespace OstrelTestHelpers
{
    /** The reference pictures for the JUCE in use. Text rendering differs between JUCE's major
        versions, so each keeps its own set; this is the only place that chooses.
    */
    inline juce::File getFaceFixtureFolder()
    {
        return juce::File (OSTREL_SOURCE_DIR).getChildFile ("tests/fixtures/face").getChildFile ("juce" + juce::String (JUCE_MAJOR_VERSION));
    }

    /** Set OSTREL_WRITE_FACE_FIXTURES=1 to (re)write the reference pictures from the current
        code instead of comparing with them.
    */
    inline bool isWritingFaceFixtures()
    {
        const auto* value = std::getenv ("OSTREL_WRITE_FACE_FIXTURES");
        return value != nullptr && juce::String (value) == "1";
    }

    inline bool savePng (const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;
        return stream.openedOk() && png.writeImageToStream (image, stream);
    }

    inline juce::Image loadPng (const juce::File& file)
    {
        return juce::ImageFileFormat::loadFrom (file);
    }

    /** How two pictures differ: the number of pixels whose ARGB value is not the same, and the
        first of them.
    */
    struct ImageDifference
    {
        bool sameSize = false;
        int differentPixels = 0;
        juce::Point<int> firstDifference;
        juce::Colour firstActual, firstExpected;
        juce::Rectangle<int> area;

        bool isIdentical() const noexcept { return sameSize && differentPixels == 0; }

        juce::String describe() const
        {
            if (! sameSize)
                return "the pictures differ in size";

            return juce::String (differentPixels) + " pixels differ within " + area.toString() + ", the first at "
                 + firstDifference.toString() + " is " + firstActual.toDisplayString (true) + " instead of "
                 + firstExpected.toDisplayString (true);
        }
    };

    inline ImageDifference compareImages (const juce::Image& actual, const juce::Image& expected)
    {
        ImageDifference difference;
        difference.sameSize = actual.isValid() && expected.isValid() && actual.getBounds() == expected.getBounds();

        if (! difference.sameSize)
            return difference;

        const juce::Image::BitmapData actualData (actual, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData expectedData (expected, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < actual.getHeight(); ++y)
        {
            for (int x = 0; x < actual.getWidth(); ++x)
            {
                const auto actualPixel = actualData.getPixelColour (x, y);
                const auto expectedPixel = expectedData.getPixelColour (x, y);

                if (actualPixel.getARGB() != expectedPixel.getARGB())
                {
                    const juce::Rectangle<int> pixel (x, y, 1, 1);
                    difference.area = difference.differentPixels == 0 ? pixel : difference.area.getUnion (pixel);

                    if (difference.differentPixels++ == 0)
                    {
                        difference.firstDifference = { x, y };
                        difference.firstActual = actualPixel;
                        difference.firstExpected = expectedPixel;
                    }
                }
            }
        }

        return difference;
    }
}
