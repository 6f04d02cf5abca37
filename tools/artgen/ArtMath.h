/*
 * Small drawing helpers shared by the art generator: a polar-to-point conversion, factories for an
 * arc, a line and a round-capped stroke, and two shadow painters. The shadow painters fake a blur
 * by stacking many translucent shapes that grow outward, so the overlap is darkest next to the
 * shape and fades toward the edge.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{
// Angles run clockwise from 12 o'clock, as juce::Path's arcs do.
inline juce::Point<float> polar (juce::Point<float> centre, float radius, float angle)
{
    // Screen y grows downward, so angle 0 gives (cx, cy - r), straight up, and angle pi/2 gives
    // (cx + r, cy), to the right.
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

inline juce::Path arcPath (juce::Point<float> centre, float radius, float from, float to)
{
    juce::Path p;
    p.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    return p;
}

inline juce::Path lineBetween (juce::Point<float> a, juce::Point<float> b)
{
    juce::Path p;
    p.startNewSubPath (a);
    p.lineTo (b);
    return p;
}

inline juce::PathStrokeType roundStroke (float width)
{
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// A blurred shadow without a blur filter: stacked rounded rectangles of falling alpha.
inline void softShadow (juce::Graphics& g, juce::Rectangle<float> r, float corner, float spread, float alpha, int steps = 12)
{
    // With steps 12 and alpha 0.7, each layer adds about 0.058 alpha, and the spot next to the
    // rectangle is covered by all twelve layers.
    for (int i = steps; i >= 1; --i)
    {
        const float t = (float) i / (float) steps;
        g.setColour (juce::Colours::black.withAlpha (alpha / (float) steps));
        // The corner radius grows with the expansion so each layer's outline stays parallel to the
        // rectangle's.
        g.fillRoundedRectangle (r.expanded (spread * t), corner + spread * t);
    }
}

// The same for round things.
inline void softRoundShadow (juce::Graphics& g, juce::Point<float> centre, float radius, float spread, float alpha, int steps = 14)
{
    for (int i = steps; i >= 1; --i)
    {
        const float rr = radius + spread * (float) i / (float) steps;
        g.setColour (juce::Colours::black.withAlpha (alpha / (float) steps));
        g.fillEllipse (centre.x - rr, centre.y - rr, 2.0f * rr, 2.0f * rr);
    }
}
} // namespace artgen
