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
// written as an entity's text), loops for ever on some texts and reads past others; the
// reader never hands outside text to it, and refuses what nests deeper than
// XmlReader::maxNestingDepth.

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
// text back over the instruction, skips it, and starts again, for ever. It is well-formed
// XML, and the reader reads it at once.
TEST (XmlNesting, JuceParserNeverEndsWhereTheReaderReads)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const juce::String text ("<Murmel_SETTINGS Mix=\"0.5\"><?p?>x</Murmel_SETTINGS>");

    EXPECT_EXIT ({
        ::alarm (2);
        juce::XmlDocument::parse (text);
        std::exit (0);
    }, ::testing::KilledBySignal (SIGALRM), "");

    const auto xml = XmlReader::parseText (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("Mix"), "0.5");
    EXPECT_EQ (xml->getAllSubText(), "x");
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
    const auto attributes = [] (int count, const std::string& prefix = "k")
    {
        std::string s;

        for (int i = 0; i < count; ++i)
            s += " " + prefix + std::to_string (i) + "=\"1\"";

        return s;
    };

    // compare: JUCE's parser may safely read the text (no instruction before text), and
    // the reader must then read it exactly as JUCE does.
    struct Row { const char* what; std::string text; bool refused; bool compare = true; };
    const Row rows[] = {
        { "the product's settings element", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Murmel_SETTINGS MidSide=\"0.0\" Mix=\"0.25\" Version=\"1.1.2\"/>\n", false },
        { "nested to the limit", nested (limit), false },
        { "one level more", nested (limit + 1), true },
        { "30,000 levels, never closed", "<Murmel_SETTINGS Mix=\"1\">" + repeat ("<a>", 30000) + "</Murmel_SETTINGS>", true },
        { "siblings up to the element limit", "<r>" + repeat ("<a x=\"1\"/>", XmlReader::maxElements - 1) + "</r>", false },
        { "one sibling more", "<r>" + repeat ("<a x=\"1\"/>", XmlReader::maxElements) + "</r>", true },
        { "text elements count as elements", "<r>" + repeat ("<a/>t", XmlReader::maxElements / 2) + "</r>", true },
        { "attributes up to the element's limit", "<a" + attributes (XmlReader::maxAttributesPerElement) + "/>", false },
        { "one attribute more", "<a" + attributes (XmlReader::maxAttributesPerElement + 1) + "/>", true },
        { "more attributes than a document may hold",
          "<r>" + repeat ("<a" + attributes (XmlReader::maxAttributesPerElement) + "/>", XmlReader::maxAttributes / XmlReader::maxAttributesPerElement + 1) + "</r>", true },
        { "a name at the limit", "<a " + std::string (XmlReader::maxNameBytes, 'n') + "=\"1\"/>", false },
        { "a name one byte longer", "<a " + std::string (XmlReader::maxNameBytes + 1, 'n') + "=\"1\"/>", true },
        { "a tag name one byte longer", "<" + std::string (XmlReader::maxNameBytes + 1, 't') + "/>", true },
        { "a value at the limit", "<a x=\"" + std::string (XmlReader::maxValueBytes, 'v') + "\"/>", false },
        { "a value one byte longer", "<a x=\"" + std::string (XmlReader::maxValueBytes + 1, 'v') + "\"/>", true },
        { "a text one byte longer", "<a>" + std::string (XmlReader::maxValueBytes + 1, 'v') + "</a>", true },
        { "closing tags inside attribute values", repeat ("<a x=\"</a>\" y='/>'>", limit + 1) + "</a>", true },
        { "a comment inside a tag", repeat ("<a <!-- \" -->>", limit + 1) + "\"", true },
        { "processing instructions between open levels", repeat ("<a><?pi x?>", limit + 1), true },
        { "an entity's text read as elements", "<a>&" + repeat ("<b>", limit) + ";</a>", true },
        { "a short entity's text", "<a>&<b/>;</a>", true },
        { "a bare ampersand", "<a>&&&</a>", true },
        { "tags inside CDATA are text", "<a><![CDATA[" + repeat ("<b>", 1000) + "]]></a>", false },
        { "tags inside comments are text", "<a><!--" + repeat ("<b>", 1000) + "--></a>", false },
        { "an attribute without quotes", "<r><a x=y></a></r>", true },
        { "a document type, however small", "<!DOCTYPE a><a/>", true },
        { "a document type with an internal entity", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", true },
        { "a document type naming an outside file", "<!DOCTYPE a SYSTEM \"/etc/passwd\"><a/>", true },
        { "an outside entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"/etc/passwd\">]><a>&e;</a>", true },
        { "text after a processing instruction", "<a><?p?>x</a>", false, false },
        { "an instruction before a tag", "<a><?p?><b/></a>", false, false },
        { "text after a comment", "<a><!--c-->x</a>", false },
        { "an entity's text ending in a hex reference", "<r>&<a>&#x;</r>", true },
        { "hex references that end properly", "<r>&#x41;<a x='&#x42;'/></r>", false },
        { "mismatched tags", "<a><b></a></b>", true },
        { "text after the root", "<a/>x", true },
        { "a second root", "<a/><a/>", true },
        { "the same attribute twice", "<a x=\"1\" x=\"2\"/>", true },
        { "control characters as JUCE writes them", "<a x=\"&#1;&#8;&#11;&#31;&#65534;&#65535;\">&#2;&#127;</a>", false },
        { "control characters as hex references", "<a x=\"&#x1;\"/>", true },
        { "a zero character", "<a x=\"&#0;\"/>", true },
        { "the marker character, written and as references",
          "<a x=\"\xee\x80\x80&#57344;&#xE000;&#1;\xee\x80\x80" "A\">&#57344;A<![CDATA[&#1;\xee\x80\x80]]><!--&#1;--></a>", false },
        { "a byte-order mark", "\xef\xbb\xbf<a x=\"1\"/>", false, false },
        { "a declared encoding is not believed", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a x=\"\xc3\xa9\"/>", false },
        { "text with a carriage return and line feed", "<a>x\r\ny</a>", false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto text = juce::String::fromUTF8 (row.text.data(), (int) row.text.size());
        const auto xml = XmlReader::parseText (text);

        if (row.refused)
        {
            EXPECT_EQ (xml, nullptr);
            continue;
        }

        ASSERT_NE (xml, nullptr);

        if (! row.compare)
            continue;

        const auto reference = juce::XmlDocument::parse (text);
        ASSERT_NE (reference, nullptr);
        EXPECT_TRUE (xml->isEquivalentTo (reference.get(), false)) << xml->toString() << "\n" << reference->toString();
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

TEST (XmlNesting, WhereTheReaderReadsATextJuceReadsItAlike)
{
    // Random documents from the pieces that steer a parser (no processing instruction, on
    // which JUCE's parser may never end). Whatever the reader takes is within its depth
    // limit, and JUCE's parser takes it too, to an equivalent tree.
    const char* pieces[] = { "<a>", "<a>", "<a>", "</a>", "<a/>", "<b x=\"", "\">", "'", "\"", "<!--", "-->",
                             "<![CDATA[", "]]>", "&lt;", "&amp;", "&#60;", "&#x3c;", "&#1;", "&#65535;", "&#55296;",
                             "&#1114112;", "&#4194303;", "&", ";",
                             " y=z", " y='1'", " z=\"&#9;&#10;\"", "text", " ", "/>", ">", "<", "=",
                             "\xc3\xa9", "\xee\x80\x80" };
    std::mt19937 random (1215);
    int read = 0;

    for (int round = 0; round < 100000; ++round)
    {
        std::string doc = "<r>";

        for (int n = 0, count = 2 + (int) (random() % 40); n < count; ++n)
            doc += pieces[random() % (sizeof (pieces) / sizeof (pieces[0]))];

        doc += repeat ("</a>", (int) (random() % 8)) + "</r>";

        const auto text = juce::String::fromUTF8 (doc.data(), (int) doc.size());
        const auto xml = XmlReader::parseText (text);

        if (xml == nullptr)
            continue;

        ++read;
        ASSERT_LE (treeDepth (*xml), XmlReader::maxNestingDepth) << doc;
        const auto reference = juce::XmlDocument::parse (text);
        ASSERT_NE (reference, nullptr) << doc;
        ASSERT_TRUE (xml->isEquivalentTo (reference.get(), false)) << doc << "\n" << xml->toString() << "\n" << reference->toString();
    }

    EXPECT_GT (read, 1000);
}
