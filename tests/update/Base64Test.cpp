#include "update/Base64.h"
#include "update/Ed25519.h"
#include "update/ReleaseKey.h"

#include "TestSigner.h"
#include "support/TestBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace qln
{
namespace
{
using testbytes::toHex;

juce::String hexOf (const juce::MemoryBlock& bytes)
{
    return juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 0);
}

juce::String decodedHex (const juce::String& text, bool& accepted)
{
    juce::MemoryBlock bytes;
    accepted = decodeBase64 (text, bytes);
    return hexOf (bytes);
}

/** The DER SubjectPublicKeyInfo of a key text, changed and encoded again. */
juce::String reencodedKeyInfo (const juce::String& keyText, const std::function<void (juce::MemoryBlock&)>& change)
{
    juce::MemoryBlock keyInfo;
    EXPECT_TRUE (decodeBase64 (keyText, keyInfo));
    change (keyInfo);
    return juce::Base64::toBase64 (keyInfo.getData(), keyInfo.getSize());
}
} // namespace

TEST (Base64, DecodingTable)
{
    struct Case
    {
        const char* text;
        bool accepted;
        const char* hex;
    };
    const Case cases[] = {
        { "", true, "" }, { "TWFu", true, "4d616e" }, // "Man": four characters, three bytes
        { "TWE", true, "4d61" }, { "TWE=", true, "4d61" }, { "QQ", true, "41" }, { "QQ==", true, "41" },
        { "QQ=", true, "41" },                                  // pads are counted, not matched against the data
        { "QR==", true, "41" },                                 // leftover bits need not be zero
        { "Q", false, "" },                                     // 6 bits: not a byte
        { "QUJDR", false, "" },                                 // five characters: one more than a multiple of four
        { "QQ=A", false, "" },                                  // data after a pad
        { "=QQ", false, "" }, { "QQ===", false, "" },           // more than two pads
        { " Q\tQ\r\n= =\n", true, "41" },                       // white space anywhere
        { "+/+/", true, "fbffbf" }, { "-_-_", true, "fbffbf" }, // URL-safe alphabet
        { "+_-/", true, "fbffbf" },                             // both alphabets mixed
        { "QQ!=", false, "" }, { "QQ.=", false, "" }, { "QQ==\x01", false, "" },
        { "QU\xc3\xa9", false, "" }, // a non-ASCII letter
    };

    for (const auto& c : cases)
    {
        bool accepted = false;
        const auto hex = decodedHex (juce::String::fromUTF8 (c.text), accepted);
        EXPECT_EQ (accepted, c.accepted) << "\"" << c.text << "\"";
        EXPECT_EQ (hex, juce::String (c.hex)) << "\"" << c.text << "\"";
    }
}

TEST (Base64, InvertsTheFrameworksEncoderForEveryLength)
{
    std::mt19937 random (7);
    for (int length = 0; length <= 70; ++length)
    {
        juce::MemoryBlock original ((size_t) length);
        for (int i = 0; i < length; ++i)
            original[i] = (char) random();

        juce::MemoryBlock decoded;
        const auto encoded = juce::Base64::toBase64 (original.getData(), original.getSize());
        ASSERT_TRUE (decodeBase64 (encoded, decoded)) << encoded;
        EXPECT_EQ (hexOf (decoded), hexOf (original)) << encoded;

        // The same without padding, and in the URL-safe alphabet.
        const auto urlSafe = encoded.trimCharactersAtEnd ("=").replaceCharacter ('+', '-').replaceCharacter ('/', '_');
        ASSERT_TRUE (decodeBase64 (urlSafe, decoded)) << urlSafe;
        EXPECT_EQ (hexOf (decoded), hexOf (original)) << urlSafe;
    }
}

TEST (Base64, FailedDecodingLeavesNoBytes)
{
    juce::MemoryBlock bytes ("stale", 5);
    EXPECT_FALSE (decodeBase64 ("QUJD!", bytes));
    EXPECT_EQ (bytes.getSize(), 0u);
}

TEST (Ed25519KeyText, ReadsBareAndArmouredForms)
{
    const TestSigner signer;
    const auto line = signer.publicKeyText();
    const auto pemBody = line.substring (0, 40) + "\n" + line.substring (40); // armour may wrap the Base64

    const juce::String texts[] = {
        line,
        "  " + line + " \n",
        "-----BEGIN PUBLIC KEY-----\n" + line + "\n-----END PUBLIC KEY-----\n",
        "-----BEGIN PUBLIC KEY-----\r\n" + line + "\r\n-----END PUBLIC KEY-----\r\n",
        "-----BEGIN PUBLIC KEY-----\r" + line + "\r-----END PUBLIC KEY-----",
        "-----BEGIN PUBLIC KEY-----\n" + pemBody + "\n-----END PUBLIC KEY-----\n",
        "  -----BEGIN PUBLIC KEY-----  \n\t" + line + "\t\n  -----END PUBLIC KEY-----",
        line.trimCharactersAtEnd ("="),
    };

    for (const auto& text : texts)
    {
        Ed25519PublicKey key {};
        EXPECT_TRUE (readEd25519PublicKey (text, key)) << text;
        EXPECT_EQ (key, signer.publicKey()) << text;
    }
}

TEST (Ed25519KeyText, RefusesOtherLengthsHeadersAndTexts)
{
    const TestSigner signer;
    const auto line = signer.publicKeyText();

    const juce::String texts[] = {
        reencodedKeyInfo (line, [] (auto& info) { info.setSize (info.getSize() - 1); }), // 43 bytes
        reencodedKeyInfo (line, [] (auto& info) { info.append ("", 1); }),               // 45 bytes
        reencodedKeyInfo (line, [] (auto& info) { info[8] = (char) 0x6e; }),             // X25519's OID, 1.3.101.110
        reencodedKeyInfo (line, [] (auto& info) { info[0] = (char) 0x31; }),             // not a SEQUENCE
        reencodedKeyInfo (line, [] (auto& info) { info.removeSection (0, 12); }),        // the raw 32 bytes alone
        line.replace ("A", "*"),
        "",
        "-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n",
    };

    for (const auto& text : texts)
    {
        Ed25519PublicKey key;
        key.fill (0xa5);
        const auto untouched = key;
        EXPECT_FALSE (readEd25519PublicKey (text, key)) << text;
        EXPECT_EQ (key, untouched) << text;
    }
}

TEST (Ed25519KeyText, BuiltInReleaseKeyIsOneLineOfSixtyCharacters)
{
    const juce::String text (releaseKeyText);
    EXPECT_EQ (text.length(), 60);
    EXPECT_TRUE (text.endsWith ("=") && ! text.endsWith ("=="));
    EXPECT_FALSE (text.containsAnyOf ("\r\n \t"));

    Ed25519PublicKey key {};
    EXPECT_TRUE (readEd25519PublicKey (text, key));
    EXPECT_NE (toHex (key), juce::String::repeatedString ("00", 32));
}
} // namespace qln
