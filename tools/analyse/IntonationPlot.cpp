/*
 * Draws one take's intonation report as an RGB image of cents against time, and writes it out as
 * PNG. render() sizes the image from the take's length and takes a lock shared by every caller. It
 * then lets Painter draw its layers in order: the in-tune band and grid, the note-event labels and
 * median bars, the per-frame readings as dots, and finally the title with the in-tune share. Later
 * layers draw over earlier ones. writePng encodes the image in memory and hands the bytes to
 * ToolFiles.
 */
#include "tools/analyse/IntonationPlot.h"
#include "tools/common/ToolFiles.h"

#include "plugin/JuceCompat.h"
#include "plugin/FaceRules.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
    constexpr int leftMargin = 56;
    constexpr int rightMargin = 24;
    constexpr int plotTop = 72;
    constexpr int bottomMargin = 34;
    // The plot spans plus and minus this many cents vertically. Readings beyond it are pinned to
    // the top or bottom edge.
    constexpr float centsRange = 50.0f;

    const juce::Colour backgroundColour { 0xff17130f };
    const juce::Colour plotColour { 0xff0a0806 };
    const juce::Colour textColour { 0xfff1e6dc };
    const juce::Colour accentColour { 0xffb87333 };

    float getTextWidth (const juce::Font& font, const juce::String& text)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    }

    juce::String formatTime (double seconds, bool withMinutes)
    {
        // Works in whole tenths of a second, so 2.5 s gives "2.5 s" and 3.04 s gives "3 s". With
        // minutes, 75.4 s rounds to 75 and gives "1:15".
        const auto whole = juce::roundToInt (seconds * 10.0);

        if (! withMinutes)
            return juce::String (static_cast<double> (whole) / 10.0, whole % 10 == 0 ? 0 : 1) + " s";

        const auto totalSeconds = juce::roundToInt (seconds);
        return juce::String (totalSeconds / 60) + ":" + juce::String (totalSeconds % 60).paddedLeft ('0', 2);
    }

    // The smallest step between time marks that leaves room for their labels.
    double getTimeStep (double seconds, int plotWidth)
    {
        // Takes the first step whose marks lie at least 80 pixels apart. For example, a 30 s take
        // on a 600 pixel plot gives 10, 20 and 40 pixels for the first three steps, then 100
        // pixels for 5 s, so 5 s is chosen.
        constexpr double steps[] = { 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1200.0, 1800.0, 3600.0 };

        for (const auto step : steps)
            if (step / seconds * plotWidth >= 80.0)
                return step;

        return steps[std::size (steps) - 1];
    }

    class Painter
    {
    public:
        Painter (const TakeReport& reportToDraw, juce::Graphics& graphics, int imageWidth)
            : report (reportToDraw), g (graphics), area (IntonationPlot::getPlotArea (imageWidth)),
              seconds (std::max (report.getSeconds(), report.frameSeconds))
        {
        }

        void paint()
        {
            g.fillAll (backgroundColour);
            g.setColour (plotColour);
            g.fillRect (area);

            paintGrid();
            paintEvents();
            paintFrames();
            paintTitle();
        }

    private:
        float xForTime (double time) const
        {
            return static_cast<float> (area.getX()) + static_cast<float> (time / seconds) * static_cast<float> (area.getWidth());
        }

        float yForCents (float cents) const
        {
            const auto clamped = juce::jlimit (-centsRange, centsRange, cents);
            // Maps +centsRange to the plot's top and -centsRange to its bottom, linearly. For
            // example, +25 cents lands a quarter of the way down.
            return static_cast<float> (area.getY()) + (centsRange - clamped) / (2.0f * centsRange) * static_cast<float> (area.getHeight());
        }

        void paintGrid()
        {
            const auto inTune = FaceRules::inTuneLimit;
            // The band between plus and minus the in-tune limit is filled first, so the grid lines
            // and dots draw over it.
            const auto bandTop = yForCents (inTune);
            g.setColour (FaceRules::getCentsBandColour (0.0f).withAlpha (0.22f));
            g.fillRect (juce::Rectangle<float> (static_cast<float> (area.getX()), bandTop,
                                                static_cast<float> (area.getWidth()), yForCents (-inTune) - bandTop));

            g.setFont (OstrelCompat::makeDefaultFont (12.0f));

            for (const auto cents : { -50, -25, -10, 0, 10, 25, 50 })
            {
                const auto y = yForCents (static_cast<float> (cents));
                g.setColour (textColour.withAlpha (cents == 0 ? 0.45f : 0.14f));
                g.drawHorizontalLine (juce::roundToInt (y), static_cast<float> (area.getX()), static_cast<float> (area.getRight()));

                g.setColour (textColour.withAlpha (0.7f));
                const auto label = cents > 0 ? "+" + juce::String (cents) : juce::String (cents);
                g.drawText (label, juce::Rectangle<float> (0.0f, y - 8.0f, static_cast<float> (leftMargin - 8), 16.0f),
                            juce::Justification::centredRight, false);
            }

            g.setColour (textColour.withAlpha (0.35f));
            g.drawText ("SHARP", area.reduced (6, 4), juce::Justification::topLeft, false);
            g.drawText ("FLAT", area.reduced (6, 4), juce::Justification::bottomLeft, false);
            g.drawText ("cents", juce::Rectangle<int> (0, area.getY() - 22, leftMargin - 8, 16), juce::Justification::centredRight, false);

            // Time labels switch to minutes and seconds once the take lasts a minute or more.
            const auto withMinutes = seconds >= 60.0;
            const auto step = getTimeStep (seconds, area.getWidth());

            // The small tolerance lets a mark fall at exactly the end despite rounding in the
            // repeated additions.
            for (auto time = 0.0; time <= seconds + 1.0e-9; time += step)
            {
                const auto x = xForTime (time);
                g.setColour (textColour.withAlpha (0.08f));
                g.drawVerticalLine (juce::roundToInt (x), static_cast<float> (area.getY()), static_cast<float> (area.getBottom()));
                g.setColour (textColour.withAlpha (0.7f));
                g.drawText (formatTime (time, withMinutes), juce::Rectangle<float> (x - 40.0f, static_cast<float> (area.getBottom() + 6), 80.0f, 16.0f),
                            juce::Justification::centred, false);
            }
        }

        void paintEvents()
        {
            const auto labelFont = OstrelCompat::makeDefaultFont (15.0f).boldened();
            const auto labelY = static_cast<float> (area.getY() - 24);

            // Longer notes claim their label's place first, so a stray short event never hides
            // the name of the note the player held.
            std::vector<const IntonationReport::NoteEvent*> byLength;

            for (const auto& event : report.events)
                byLength.push_back (&event);

            // The sort is stable, so events of equal length keep their report order in the
            // competition for label space.
            std::stable_sort (byLength.begin(), byLength.end(), [] (auto* a, auto* b)
                              { return a->numFrames > b->numFrames; });

            std::vector<juce::Range<float>> placed;
            g.setFont (labelFont);

            for (const auto* event : byLength)
            {
                const auto x = xForTime (event->startSeconds);
                const auto name = report.getNoteName (event->midiNote);
                // The label's horizontal extent in pixels, from its event's start, with 6 pixels
                // of padding.
                const auto span = juce::Range<float> (x, x + getTextWidth (labelFont, name) + 6.0f);

                const auto overlaps = std::any_of (placed.begin(), placed.end(), [&span] (const auto& other)
                                                   { return other.intersects (span); });

                // A label is dropped if it overlaps one already placed, or if it would run past
                // the image's right edge, which lies at the plot's right plus rightMargin.
                if (overlaps || span.getEnd() > static_cast<float> (area.getRight() + rightMargin))
                    continue;

                placed.push_back (span);
                g.setColour (textColour.withAlpha (0.2f));
                g.drawVerticalLine (juce::roundToInt (x), labelY + 18.0f, static_cast<float> (area.getBottom()));
                g.setColour (FaceRules::getCentsBandColour (std::abs (event->medianCents)));
                g.drawText (name, juce::Rectangle<float> (x + 2.0f, labelY, span.getLength(), 18.0f), juce::Justification::centredLeft, false);
            }

            // Each event's median, the figure its verdict rests on.
            for (const auto& event : report.events)
            {
                const auto y = yForCents (event.medianCents);
                g.setColour (textColour.withAlpha (0.8f));
                // Each bar is at least 2 pixels wide, so a very short event still shows.
                g.fillRect (juce::Rectangle<float> (xForTime (event.startSeconds), y - 1.0f,
                                                    std::max (2.0f, xForTime (event.startSeconds + event.durationSeconds) - xForTime (event.startSeconds)), 2.0f));
            }
        }

        void paintFrames()
        {
            const auto frameWidth = static_cast<float> (report.frameSeconds / seconds) * static_cast<float> (area.getWidth());
            // Dots take 40% of one frame's width in pixels, kept between 1.2 and 3 pixels so that
            // long takes don't shrink them away and short ones don't make blobs.
            const auto radius = juce::jlimit (1.2f, 3.0f, frameWidth * 0.4f);

            for (size_t i = 0; i < report.frames.size(); ++i)
            {
                const auto& reading = report.frames[i].reading;

                if (! reading.isValid)
                    continue;

                // Frame i is centred in its own time slot, at (i + 0.5) times frameSeconds.
                const auto x = xForTime ((static_cast<double> (i) + 0.5) * report.frameSeconds);
                const auto y = yForCents (reading.cents);
                g.setColour (FaceRules::getCentsBandColour (std::abs (reading.cents)));
                g.fillEllipse (x - radius, y - radius, 2.0f * radius, 2.0f * radius);
            }
        }

        void paintTitle()
        {
            const auto dot = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
            // Only the file name is shown, without its directory.
            auto title = juce::File::createFileWithoutCheckingPath (report.fileName).getFileName()
                       + dot + "A = " + juce::String (report.referenceHz, 1) + " Hz";

            if (report.tuning.isNotEmpty())
                title << dot << report.tuning;

            if (report.transposeSemitones != 0)
                title << dot << "names transposed " << (report.transposeSemitones > 0 ? "+" : "") << report.transposeSemitones;

            // inTuneShare is a fraction, so 0.834 shows as "83% in tune".
            const auto share = juce::String (juce::roundToInt (report.summary.inTuneShare * 100.0)) + "% in tune";
            const auto titleArea = juce::Rectangle<int> (leftMargin, 12, area.getWidth(), 26);

            g.setFont (OstrelCompat::makeDefaultFont (19.0f).boldened());
            g.setColour (textColour);
            // The title may be cut short with an ellipsis. The share is right-aligned in the same
            // area.
            g.drawText (title, titleArea, juce::Justification::centredLeft, true);
            g.setColour (accentColour);
            g.drawText (share, titleArea, juce::Justification::centredRight, false);
        }

        const TakeReport& report;
        juce::Graphics& g;
        const juce::Rectangle<int> area;
        const double seconds;
    };
}

//==============================================================================
int IntonationPlot::getImageWidth (double seconds) noexcept
{
    // Width grows with the take's length at pixelsPerSecond, plus both margins, and is then
    // clamped between minimumWidth and maximumWidth.
    const auto wanted = leftMargin + rightMargin + static_cast<int> (std::ceil (seconds * pixelsPerSecond));
    return juce::jlimit (minimumWidth, maximumWidth, wanted);
}

juce::Rectangle<int> IntonationPlot::getPlotArea (int imageWidth) noexcept
{
    // The plot fills the image, less the fixed margins: the title and labels sit above it and the
    // time labels below.
    return { leftMargin, plotTop, imageWidth - leftMargin - rightMargin, imageHeight - plotTop - bottomMargin };
}

juce::Image IntonationPlot::render (const TakeReport& report)
{
    // JUCE fills its font and typeface caches without a lock (the FreeType list is a
    // single-threaded singleton), so pictures drawn by parallel jobs take turns; the analysis
    // around them stays parallel.
    static std::mutex drawing;
    const std::lock_guard<std::mutex> lock (drawing);

    const auto width = getImageWidth (report.getSeconds());
    juce::Image image (juce::Image::RGB, width, imageHeight, true);
    juce::Graphics g (image);
    Painter (report, g, width).paint();
    return image;
}

juce::String IntonationPlot::writePng (const juce::Image& image, const juce::String& path)
{
    juce::MemoryOutputStream png;

    // An encoding failure is reported here. Otherwise the result is whatever
    // ToolFiles::writeOutput returns for the write.
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        return "cannot make the picture for " + path;

    return ToolFiles::writeOutput (path, png.getData(), png.getDataSize(), ToolFiles::Devices::refused);
}
