#pragma once

#include "helpers/TestCompat.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace OstrelTestHelpers
{
    //==============================================================================
    /**
        A graphics context that paints nothing and records every drawing call instead, with the
        fill and the transform in force at the time, so a test can check colours and geometry
        exactly rather than probing pixels.

        Use it through a juce::Graphics:
            RecordingGraphicsContext context;
            juce::Graphics g (context);
            component.paint (g);
            for (const auto& operation : context.getOperations()) ...

        juce::Graphics turns most shapes into paths before they get here: ellipses, rounded
        rectangles and thick lines arrive as fillPath, and a stroke arrives as the filled outline
        of the stroke (in the caller's coordinates, with an identity path transform). Only
        Graphics::fillRect, drawRect, fillRectList, drawLine without a thickness, images and
        glyphs arrive as their own kinds.

        The clip is kept as one rectangle: excluded areas are ignored and other clip shapes are
        reduced to their bounds, which is enough for deciding what gets drawn at all.
    */
    class RecordingGraphicsContext final : public OstrelTestCompat::LowLevelGraphicsContext
    {
    public:
        //==============================================================================
        struct Operation
        {
            enum class Kind
            {
                fillPath,
                fillRect,
                fillRectList,
                drawLine,
                drawImage,
                drawGlyph,
                beginTransparencyLayer,
                endTransparencyLayer
            };

            Kind kind = Kind::fillPath;

            /** The fill in force: a colour or a gradient (in context coordinates), with its opacity. */
            juce::FillType fill;

            /** The shape in the caller's coordinates: the path itself, the rectangles as a path, the
                line as an open path, the image's bounds or the glyph's outline at the font's size.
            */
            juce::Path path;

            /** The transform passed with the call (fillPath, drawImage, drawGlyph), else identity. */
            juce::AffineTransform pathTransform;

            /** The origin and transforms added through the Graphics at the time of the call. */
            juce::AffineTransform contextTransform;

            bool replacesContents = false; // fillRect with replaceExistingContents
            juce::Image image;             // drawImage
            int glyph = 0;                 // drawGlyph
            juce::Font font = OstrelTestCompat::makeDefaultFont(); // the font in force
            float layerOpacity = 1.0f;     // beginTransparencyLayer

            juce::AffineTransform getDeviceTransform() const { return pathTransform.followedBy (contextTransform); }

            juce::Path getDevicePath() const
            {
                auto devicePath = path;
                devicePath.applyTransform (getDeviceTransform());
                return devicePath;
            }

            juce::Rectangle<float> getDeviceBounds() const { return getDrawnBounds (path, getDeviceTransform()); }

            bool isColour() const noexcept { return fill.isColour(); }
            bool isGradient() const noexcept { return fill.isGradient(); }
        };

        //==============================================================================
        /** The bounds of what a path covers once transformed, to within a hundredth of a pixel.
            Unlike Path::getBounds, this leaves out curve control points that lie outside the shape,
            such as those of a round line cap.
        */
        static juce::Rectangle<float> getDrawnBounds (const juce::Path& path, const juce::AffineTransform& transform = {})
        {
            juce::PathFlatteningIterator iterator (path, transform, 0.01f);

            if (! iterator.next())
                return {};

            auto left = iterator.x1, top = iterator.y1, right = iterator.x1, bottom = iterator.y1;

            do
            {
                left = std::min ({ left, iterator.x1, iterator.x2 });
                top = std::min ({ top, iterator.y1, iterator.y2 });
                right = std::max ({ right, iterator.x1, iterator.x2 });
                bottom = std::max ({ bottom, iterator.y1, iterator.y2 });
            } while (iterator.next());

            return juce::Rectangle<float>::leftTopRightBottom (left, top, right, bottom);
        }

        //==============================================================================
        /** Creates a context whose clip starts as the given device area. */
        explicit RecordingGraphicsContext (juce::Rectangle<int> deviceClip = { 0, 0, 4096, 4096 })
        {
            state.clip = deviceClip.toFloat();
        }

        const std::vector<Operation>& getOperations() const noexcept { return operations; }
        void clearOperations() noexcept { operations.clear(); }

        /** The fill that the next drawing call would use. */
        const juce::FillType& getCurrentFill() const noexcept { return state.fill; }
        const juce::AffineTransform& getCurrentTransform() const noexcept { return state.transform; }

        //==============================================================================
        bool isVectorDevice() const override { return false; }

        void setOrigin (juce::Point<int> origin) override
        {
            state.transform = juce::AffineTransform::translation (origin.toFloat()).followedBy (state.transform);
        }

        void addTransform (const juce::AffineTransform& transform) override
        {
            state.transform = transform.followedBy (state.transform);
        }

        float getPixelScale() const override
        {
            return std::sqrt (std::abs (state.transform.getDeterminant()));
        }

        bool clipToRectangle (const juce::Rectangle<int>& area) override
        {
            return intersectClip (area.toFloat().transformedBy (state.transform));
        }

        bool clipToRectangleList (const juce::RectangleList<int>& areas) override
        {
            return intersectClip (areas.getBounds().toFloat().transformedBy (state.transform));
        }

        void excludeClipRectangle (const juce::Rectangle<int>&) override {}

        void clipToPath (const juce::Path& path, const juce::AffineTransform& transform) override
        {
            intersectClip (path.getBoundsTransformed (transform.followedBy (state.transform)));
        }

        void clipToImageAlpha (const juce::Image& image, const juce::AffineTransform& transform) override
        {
            intersectClip (image.getBounds().toFloat().transformedBy (transform.followedBy (state.transform)));
        }

        bool clipRegionIntersects (const juce::Rectangle<int>& area) override
        {
            return getClipBounds().intersects (area);
        }

        juce::Rectangle<int> getClipBounds() const override
        {
            return state.clip.transformedBy (state.transform.inverted()).getSmallestIntegerContainer();
        }

        bool isClipEmpty() const override { return state.clip.isEmpty(); }

        void saveState() override { savedStates.push_back (state); }

        void restoreState() override
        {
            if (! savedStates.empty())
            {
                state = savedStates.back();
                savedStates.pop_back();
            }
        }

        void beginTransparencyLayer (float opacity) override
        {
            saveState();
            auto& operation = record (Operation::Kind::beginTransparencyLayer, {});
            operation.layerOpacity = opacity;
        }

        void endTransparencyLayer() override
        {
            restoreState();
            record (Operation::Kind::endTransparencyLayer, {});
        }

        //==============================================================================
        void setFill (const juce::FillType& fill) override { state.fill = fill; }
        void setOpacity (float opacity) override { state.fill.setOpacity (opacity); }
        void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}

        //==============================================================================
        void fillRect (const juce::Rectangle<int>& area, bool replaceExistingContents) override
        {
            juce::Path outline;
            outline.addRectangle (area);
            record (Operation::Kind::fillRect, outline).replacesContents = replaceExistingContents;
        }

        void fillRect (const juce::Rectangle<float>& area) override
        {
            juce::Path outline;
            outline.addRectangle (area);
            record (Operation::Kind::fillRect, outline);
        }

        void fillRectList (const juce::RectangleList<float>& areas) override
        {
            juce::Path outline;

            for (const auto& area : areas)
                outline.addRectangle (area);

            record (Operation::Kind::fillRectList, outline);
        }

        void fillPath (const juce::Path& path, const juce::AffineTransform& transform) override
        {
            record (Operation::Kind::fillPath, path).pathTransform = transform;
        }

        void drawImage (const juce::Image& image, const juce::AffineTransform& transform) override
        {
            juce::Path outline;
            outline.addRectangle (image.getBounds());

            auto& operation = record (Operation::Kind::drawImage, outline);
            operation.pathTransform = transform;
            operation.image = image;
        }

        void drawLine (const juce::Line<float>& line) override
        {
            juce::Path outline;
            outline.startNewSubPath (line.getStart());
            outline.lineTo (line.getEnd());
            record (Operation::Kind::drawLine, outline);
        }

        void setFont (const juce::Font& font) override { state.font = font; }
        const juce::Font& getFont() override { return state.font; }

        void drawSingleGlyph (int glyphNumber, const juce::AffineTransform& transform) override
        {
            auto outline = OstrelTestCompat::getGlyphOutline (state.font, glyphNumber);

            // Outlines come at a height of 1, as the software renderer scales them.
            const auto height = state.font.getHeight();
            outline.applyTransform (juce::AffineTransform::scale (height * state.font.getHorizontalScale(), height));

            auto& operation = record (Operation::Kind::drawGlyph, outline);
            operation.pathTransform = transform;
            operation.glyph = glyphNumber;
        }

    private:
        //==============================================================================
        struct State
        {
            juce::AffineTransform transform;
            juce::FillType fill;
            juce::Font font = OstrelTestCompat::makeDefaultFont();
            juce::Rectangle<float> clip; // in device coordinates
        };

        Operation& record (Operation::Kind kind, const juce::Path& path)
        {
            Operation operation;
            operation.kind = kind;
            operation.fill = state.fill;
            operation.path = path;
            operation.contextTransform = state.transform;
            operation.font = state.font;
            operations.push_back (std::move (operation));
            return operations.back();
        }

        bool intersectClip (juce::Rectangle<float> deviceArea)
        {
            state.clip = state.clip.getIntersection (deviceArea);
            return ! state.clip.isEmpty();
        }

        State state;
        std::vector<State> savedStates;
        std::vector<Operation> operations;
    };
}
