/*
 * Tests that the intonation plot sizes its image from the take's length, draws the in-tune band
 * and each frame's dot at the rows their cents give, and writes its image as a PNG file. Each test
 * builds a SyntheticTake, turns it into a report with makeReport and renders that with
 * IntonationPlot::render. Pixel checks locate rows through getPlotArea for the rendered width, and
 * take their colours from FaceRules, so they follow the renderer's own layout and palette.
 */
#include "tools/SyntheticTake.h"
#include "tools/analyse/IntonationPlot.h"

#include "plugin/FaceRules.h"

#include <gtest/gtest.h>

namespace
{
    // Alpha is ignored, and each colour channel must fall within the tolerance on its own: with
    // 12, (100, 200, 50) is near (110, 195, 60).
    bool isNear (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance
            && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    // Rows are found from the plot area alone: +50 cents on its top edge, -50 on its bottom one.
    int rowForCents (juce::Rectangle<int> area, float cents)
    {
        // With the area at y 20 and 200 pixels high, 20 cents lands on 20 + (50 - 20) / 100 * 200
        // = row 80.
        return juce::roundToInt (static_cast<float> (area.getY()) + (50.0f - cents) / 100.0f * static_cast<float> (area.getHeight()));
    }

    // Very short takes are held at the minimum width and very long ones at the maximum, while
    // widths in between grow with length.
    TEST (IntonationPlot, WidthGrowsWithTheTakeWithinLimits)
    {
        EXPECT_EQ (IntonationPlot::getImageWidth (0.5), IntonationPlot::minimumWidth);
        EXPECT_LT (IntonationPlot::getImageWidth (20.0), IntonationPlot::getImageWidth (40.0));
        EXPECT_EQ (IntonationPlot::getImageWidth (3600.0), IntonationPlot::maximumWidth);

        SyntheticTake take;
        take.note (69, 300, 1.0f);   // about 26 s
        const auto image = IntonationPlot::render (take.makeReport());
        // The rendered width must match the width asked for with the take's length in seconds,
        // which is its frame count times frameSeconds.
        EXPECT_EQ (image.getWidth(), IntonationPlot::getImageWidth (300 * SyntheticTake::frameSeconds));
        EXPECT_EQ (image.getHeight(), IntonationPlot::imageHeight);
        EXPECT_GT (image.getWidth(), IntonationPlot::minimumWidth);
    }

    // A take played 20 cents sharp leaves the in-tune band empty, so the band's own shade shows
    // there, and the plain plot shows just outside it.
    TEST (IntonationPlot, InTuneBandAndDotsLieWhereTheirCentsSay)
    {
        SyntheticTake take;
        // Fifty frames in all, with the note covering frames 5 to 44, so the dot check below can
        // work out its column from the frame count.
        take.rest (5).note (69, 40, 20.0f).rest (5);
        const auto report = take.makeReport();
        const auto image = IntonationPlot::render (report);
        const auto area = IntonationPlot::getPlotArea (image.getWidth());
        const auto green = FaceRules::getCentsBandColour (0.0f);

        // Three columns are sampled across the plot, so the band is checked along its whole width
        // and not at one spot.
        for (const auto x : { area.getX() + 30, area.getCentreX() + 7, area.getRight() - 30 })
        {
            for (const auto cents : { 2.0f, -2.0f })
            {
                const auto pixel = image.getPixelAt (x, rowForCents (area, cents));
                // Two cents either side of zero must show the band's greenish shade, with green
                // clearly above red.
                EXPECT_GT (pixel.getGreen(), pixel.getRed() + 20) << "inside the band at " << cents << " cents, x " << x << ": " << pixel.toDisplayString (false);
            }

            for (const auto cents : { 6.0f, -6.0f, 40.0f })
            {
                // Six cents out, and at 40 cents away from the dots, the plot must be near black,
                // so the band ends somewhere between 2 and 6 cents.
                const auto pixel = image.getPixelAt (x, rowForCents (area, cents));
                EXPECT_LT (pixel.getBrightness(), 0.1f) << "outside the band at " << cents << " cents, x " << x << ": " << pixel.toDisplayString (false);
            }
        }

        // The middle frame's dot, in the face's colour for 20 cents.
        const auto middleFrame = 25;
        // Frame 25's centre lies 25.5 / 50 of the way across: in a plot 1000 pixels wide it is 510
        // pixels in from the left edge.
        const auto x = area.getX() + juce::roundToInt ((middleFrame + 0.5) / 50.0 * area.getWidth());
        EXPECT_TRUE (isNear (image.getPixelAt (x, rowForCents (area, 20.0f)), FaceRules::getCentsBandColour (20.0f), 12))
            << image.getPixelAt (x, rowForCents (area, 20.0f)).toDisplayString (false);
        // Without this, the dot check could pass on band-coloured pixels.
        EXPECT_FALSE (isNear (green, FaceRules::getCentsBandColour (20.0f), 12));
    }

    // Writing over a longer file must leave a PNG that reads back, not the old file's tail.
    TEST (IntonationPlot, PngReplacesAnyFileThere)
    {
        SyntheticTake take;
        take.note (69, 20, 1.0f);
        const auto image = IntonationPlot::render (take.makeReport());

        const juce::TemporaryFile temporary (".png");
        const auto file = temporary.getFile();
        // Four mebibytes of zeros, much larger than the PNG that will be written over it.
        juce::MemoryBlock junk (4 * 1024 * 1024, true);
        ASSERT_TRUE (file.replaceWithData (junk.getData(), junk.getSize()));

        // An empty string from writePng means success.
        EXPECT_EQ (IntonationPlot::writePng (image, file.getFullPathName()), juce::String());

        const auto readBack = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (readBack.isValid());
        EXPECT_EQ (readBack.getWidth(), image.getWidth());
        EXPECT_EQ (readBack.getHeight(), image.getHeight());
        // A smaller file shows the old contents were cut off, not just overwritten at the start.
        EXPECT_LT (file.getSize(), static_cast<juce::int64> (junk.getSize()));
    }

    TEST (IntonationPlot, UnwritablePlaceIsReported)
    {
        SyntheticTake take;
        take.note (69, 20, 1.0f);
        // The folder is never created, so writing into it has to fail, and writePng must return
        // some error text.
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no-such-folder-for-ostrel").getChildFile ("take.png");
        EXPECT_TRUE (IntonationPlot::writePng (IntonationPlot::render (take.makeReport()), file.getFullPathName()).isNotEmpty());
    }
}
