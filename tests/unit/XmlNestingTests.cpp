#include <gtest/gtest.h>

#include "XmlReader.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

// JUCE's XML parser recurses once per nested element (and once more through an element
// written as an entity's text), and loops for ever on some texts; the reader follows its
// steps without recursing and refuses what would go deeper than
// XmlReader::maxNestingDepth or never end.

using vorlan::XmlReader;

namespace
{
    std::string repeat (const std::string& piece, int times)
    {
        std::string s;
        s.reserve (piece.size() * (size_t) times);

        for (int i = 0; i < times; ++i)
            s += piece;

        return s;
    }

    std::string nested (int depth)
    {
        return repeat ("<a>", depth) + repeat ("</a>", depth);
    }

    int treeDepth (const juce::XmlElement& e)
    {
        int deepest = 0;

        for (auto* child : e.getChildIterator())
            if (! child->isTextElement())
                deepest = std::max (deepest, treeDepth (*child));

        return deepest + 1;
    }

    /** Runs the function on a thread with a small stack, as some hosts restore state on. */
    void onSmallStack (std::function<void()> f, size_t stackBytes = 256 * 1024)
    {
        pthread_attr_t attributes;
        pthread_attr_init (&attributes);
        pthread_attr_setstacksize (&attributes, stackBytes);
        pthread_t thread;
        auto* call = new std::function<void()> (std::move (f));
        ASSERT_EQ (pthread_create (&thread, &attributes,
                                   [] (void* arg) -> void*
                                   {
                                       std::unique_ptr<std::function<void()>> fn (static_cast<std::function<void()>*> (arg));
                                       (*fn)();
                                       return nullptr;
                                   },
                                   call), 0);
        pthread_join (thread, nullptr);
        pthread_attr_destroy (&attributes);
    }
}

//==============================================================================
// What the depth limit guards against, where it can be seen: on a thread with a 256 KiB
// stack JUCE's own parser dies on 20,000 nested elements (about 60 KB of text), and on a
// document type whose entity names itself. The reader refuses both on the same thread.
TEST (XmlNesting, JuceParserExhaustsItsStackWhereTheReaderRefuses)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto deep = juce::String (nested (20000));
    const juce::String selfEntity ("<!DOCTYPE a [<!ENTITY e \"&&e;\">]><a>&e;</a>");

    EXPECT_DEATH (onSmallStack ([&] { juce::XmlDocument::parse (deep); }), "");
    EXPECT_DEATH (onSmallStack ([&] { juce::XmlDocument::parse (selfEntity); }), "");

    bool refused = false;
    onSmallStack ([&] { refused = XmlReader::parseText (deep) == nullptr && XmlReader::parseText (selfEntity) == nullptr; });
    EXPECT_TRUE (refused);
}

// A processing instruction followed by text inside an element: JUCE's parser rolls the
// text back over the instruction, skips it, and starts again, for ever.
TEST (XmlNesting, JuceParserNeverEndsWhereTheReaderRefuses)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const juce::String text ("<Murmel_SETTINGS Mix=\"0.5\"><?p?>x</Murmel_SETTINGS>");

    EXPECT_EXIT ({
        ::alarm (2);
        juce::XmlDocument::parse (text);
        std::exit (0);
    }, ::testing::KilledBySignal (SIGALRM), "");

    EXPECT_EQ (XmlReader::parseText (text), nullptr);
}

#if defined (__SANITIZE_ADDRESS__)
// An element given as an entity's text is parsed from a copy that ends where the entity's
// name did; a hex reference at that end has JUCE step over the copy's terminating zero.
TEST (XmlNesting, JuceParserReadsPastAnEntitysText)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const juce::String text ("<r>&<a>&#x;</r>");

    EXPECT_DEATH ({
        const auto xml = juce::XmlDocument::parse (text);
        std::fprintf (stderr, "parsed: %d\n", xml != nullptr);
    }, "heap-buffer-overflow");

    EXPECT_EQ (XmlReader::parseText (text), nullptr);
}
#endif

TEST (XmlNesting, DecisionsTable)
{
    const auto limit = XmlReader::maxNestingDepth;

    struct Row { const char* what; std::string text; bool refused; };
    const Row rows[] = {
        { "the product's settings element", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Murmel_SETTINGS MidSide=\"0.0\" Mix=\"0.25\" Version=\"1.1.2\"/>\n", false },
        { "nested to the limit", nested (limit), false },
        { "one level more", nested (limit + 1), true },
        { "30,000 levels, never closed", "<Murmel_SETTINGS Mix=\"1\">" + repeat ("<a>", 30000) + "</Murmel_SETTINGS>", true },
        { "thousands of siblings nest one level", "<r>" + repeat ("<a x=\"1\"/>", 5000) + "</r>", false },
        { "closing tags inside attribute values close nothing", repeat ("<a x=\"</a>\" y='/>'>", limit + 1) + "</a>", true },
        { "a comment inside a tag hides a quote", repeat ("<a <!-- \" -->>", limit + 1) + "\"", true },
        { "processing instructions between levels", repeat ("<a><?pi x?>", limit + 1), true },
        { "an entity's text is read as elements", "<a>&" + repeat ("<b>", limit) + ";</a>", true },
        { "a short entity's text is fine", "<a>&<b/>;</a>", false },
        { "tags inside CDATA are text", "<a><![CDATA[" + repeat ("<b>", 1000) + "]]></a>", false },
        { "tags inside comments are text", "<a><!--" + repeat ("<b>", 1000) + "--></a>", false },
        { "an attribute without quotes ends its element", "<r>" + repeat ("<a x=y>", 1000) + "</r>", false },
        { "a document type, however small", "<!DOCTYPE a><a/>", true },
        { "text after a processing instruction", "<a><?p?>x</a>", true },
        { "blanks, an instruction, then text", "<a>  <?p x?>  x</a>", true },
        { "an instruction before a tag", "<a><?p?><b/></a>", false },
        { "text after a comment", "<a><!--c-->x</a>", false },
        { "an entity's text ending in a hex reference, in text", "<r>&<a>&#x;</r>", true },
        { "an entity's text ending in a hex reference, in a value", "<r>&<a x='&#x4;</r>", true },
        { "a hex reference that ends properly", "<r>&#x41;<a x='&#x42;'/></r>", false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto text = juce::String::fromUTF8 (row.text.data(), (int) row.text.size());
        EXPECT_EQ (! XmlReader::isSafeToParse (text, limit), row.refused);

        const auto xml = XmlReader::parseText (text);

        if (row.refused)
        {
            EXPECT_EQ (xml, nullptr);
            continue;
        }

        // Accepted text reads exactly as JUCE reads it.
        const auto reference = juce::XmlDocument::parse (text);
        ASSERT_EQ (xml == nullptr, reference == nullptr);

        if (xml != nullptr)
            EXPECT_TRUE (xml->isEquivalentTo (reference.get(), false));
    }
}

TEST (XmlNesting, EveryForm)
{
    // Deep text through each of the reader's doors: binary state, bytes, text, file.
    const auto text = "<Murmel_SETTINGS Mix=\"1\">" + repeat ("<a>", 100000) + "</Murmel_SETTINGS>";

    juce::MemoryOutputStream binary;
    binary.writeInt ((int) XmlReader::binaryXmlMagic);
    binary.writeInt ((int) text.size());
    binary.write (text.data(), text.size());
    binary.writeByte (0);

    EXPECT_EQ (XmlReader::parseBinary (binary.getData(), (int) binary.getDataSize()), nullptr);
    EXPECT_EQ (XmlReader::parseUtf8 (text.data(), text.size()), nullptr);
    EXPECT_EQ (XmlReader::parseText (juce::String (text)), nullptr);

    const auto file = juce::File::createTempFile ("deep.xml");
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
    EXPECT_EQ (XmlReader::parseFile (file), nullptr);
    file.deleteFile();
}

TEST (XmlNesting, ScanNeverCountsFewerLevelsThanJuceBuilds)
{
    // Random documents from the pieces that steer JUCE's reading; wherever JUCE builds a
    // tree, the scan must see at least as many levels as the tree has.
    const char* pieces[] = { "<a>", "<a>", "<a>", "</a>", "<a/>", "<b x=\"", "\">", "'", "\"", "<!--", "-->",
                             "<![CDATA[", "]]>", "&<c>;", "&<c><c>;", "&lt;", "&amp;", "&#60;", "&#x3c;", "&", ";",
                             " y=z", " y='1'", "<?p ", "?>", "text", " ", "/>", ">", "<", "=" };
    std::mt19937 random (1214);
    int built = 0;

    for (int round = 0; round < 40000; ++round)
    {
        std::string doc = "<r>";

        for (int n = 0, count = 2 + (int) (random() % 40); n < count; ++n)
            doc += pieces[random() % (sizeof (pieces) / sizeof (pieces[0]))];

        doc += repeat ("</a>", (int) (random() % 8)) + "</r>";

        const auto text = juce::String (doc);

        // Texts the reader finds endless are left out: JUCE would never return on them.
        if (! XmlReader::isSafeToParse (text, 1000))
            continue;

        const auto xml = juce::XmlDocument::parse (text);

        if (xml == nullptr)
            continue;

        ++built;
        const auto depth = treeDepth (*xml);
        ASSERT_FALSE (XmlReader::isSafeToParse (text, depth - 1)) << doc;
        ASSERT_TRUE (XmlReader::isSafeToParse (text, depth + 40)) << doc;
    }

    EXPECT_GT (built, 1000);
}

