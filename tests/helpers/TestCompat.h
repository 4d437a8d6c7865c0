#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>

// The framework interfaces the test helpers implement or call that differ between JUCE 7 and
// JUCE 8, in one place, so the helpers themselves read the same on both.

namespace OstrelTestCompat
{
    //==============================================================================
    /**
        A juce::LowLevelGraphicsContext as the test helpers see it on every JUCE release: glyphs
        arrive one at a time with their own transform, and the pixel scale is asked of a const
        function. JUCE 8 hands the context runs of glyphs with positions instead of single glyphs,
        made getPhysicalPixelScaleFactor const, and asks for a frame ID.
    */
    class LowLevelGraphicsContext : public juce::LowLevelGraphicsContext
    {
    public:
        /** The scale from the caller's coordinates to physical pixels. */
        virtual float getPixelScale() const = 0;

        /** Draws one glyph of the current font; the transform places the glyph's origin. */
        virtual void drawSingleGlyph (int glyphNumber, const juce::AffineTransform& transform) = 0;

#if JUCE_MAJOR_VERSION >= 8
        float getPhysicalPixelScaleFactor() const override { return getPixelScale(); }

        void drawGlyphs (juce::Span<const uint16_t> glyphs,
                         juce::Span<const juce::Point<float>> positions,
                         const juce::AffineTransform& transform) override
        {
            for (size_t i = 0; i < glyphs.size() && i < positions.size(); ++i)
                drawSingleGlyph (glyphs[i], juce::AffineTransform::translation (positions[i]).followedBy (transform));
        }

        uint64_t getFrameId() const override { return 0; }
#else
        float getPhysicalPixelScaleFactor() override { return getPixelScale(); }

        void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
        {
            drawSingleGlyph (glyphNumber, transform);
        }
#endif
    };

    //==============================================================================
    /** An exact comparison of floats, where a test means one. JUCE 8's recommended warnings add
        -Wfloat-equal, which rejects a plain == on floats.
    */
    inline bool isExactly (float value, float expected) noexcept
    {
        return std::equal_to<float>() (value, expected);
    }

    //==============================================================================
    /** Whether the framework's VST3 scan reports a plug-in's channel counts. JUCE 8 describes a
        bundle from its moduleinfo.json without loading it, and leaves the counts at 0 (unknown).
    */
    constexpr bool vst3ScanCountsChannels = JUCE_MAJOR_VERSION < 8;

    //==============================================================================
    /** The framework's default font, which JUCE 8 no longer makes without being given options. */
    inline juce::Font makeDefaultFont()
    {
#if JUCE_MAJOR_VERSION >= 8
        return juce::Font (juce::FontOptions());
#else
        return juce::Font();
#endif
    }

    //==============================================================================
    /** The outline of one of the font's glyphs, at a font height of 1, as the renderer takes it. */
    inline juce::Path getGlyphOutline (const juce::Font& font, int glyphNumber)
    {
        juce::Path outline;

        if (auto typeface = font.getTypefacePtr())
        {
#if JUCE_MAJOR_VERSION >= 8
            typeface->getOutlineForGlyph (font.getMetricsKind(), glyphNumber, outline);
#else
            typeface->getOutlineForGlyph (glyphNumber, outline);
#endif
        }

        return outline;
    }
}
