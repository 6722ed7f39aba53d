#include "update/Ed25519.h"

#include "platform/Sha.h"
#include "update/Base64.h"

#include <cstring>
#include <tuple>
#include <vector>

namespace qln
{
namespace
{
//==============================================================================
// Bytes and scalars: 32-byte little-endian numbers.

using Bytes32 = std::array<std::uint8_t, 32>;

/** 2^power - subtrahend as 32 little-endian bytes (power <= 256, 0 < subtrahend <= 256). Spells the
    field's exponents as the formulas they come from. */
constexpr Bytes32 powerOfTwoMinus (int power, int subtrahend)
{
    Bytes32 bytes {};

    for (int bit = 0; bit < power; ++bit) // 2^power - 1: every bit below `power`
        bytes[(std::size_t) (bit / 8)] |= (std::uint8_t) (1u << (bit % 8));

    int borrow = subtrahend - 1;

    for (auto& byte : bytes)
    {
        const int value = (int) byte - (borrow & 0xff);
        borrow = (borrow >> 8) + (value < 0 ? 1 : 0);
        byte = (std::uint8_t) (value < 0 ? value + 256 : value);
    }

    return bytes;
}

constexpr auto pMinus2 = powerOfTwoMinus (255, 21);     // p - 2, p = 2^255 - 19: a^(p-2) = 1/a
constexpr auto pMinus5Over8 = powerOfTwoMinus (252, 3); // (p - 5) / 8, for the square root of u/v
constexpr auto pMinus1Over4 = powerOfTwoMinus (253, 5); // (p - 1) / 4: 2^((p-1)/4) is a root of -1

/** The group order L = 2^252 + 27742317777372353535851937790883648493 (RFC 8032 section 5.1),
    little-endian. */
constexpr Bytes32 groupOrder { 0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde,
    0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10 };

/** S < L, compared from the most significant byte down; the first differing byte decides. */
bool isBelowGroupOrder (const std::uint8_t* s) noexcept
{
    for (int i = 31; i >= 0; --i)
        if (s[i] != groupOrder[(std::size_t) i])
            return s[i] < groupOrder[(std::size_t) i];

    return false; // S == L
}

/** A 512-bit little-endian number modulo L, by binary long division: shift one bit in, subtract L
    whenever the remainder reaches it. The remainder stays below 2L < 2^254, so four 64-bit words hold it.
    k is public (a hash of public values), so the branches leak nothing. */
Bytes32 reduceModuloGroupOrder (const std::uint8_t* wide) noexcept
{
    using Words = std::array<std::uint64_t, 4>;

    Words order {};
    for (std::size_t i = 0; i < groupOrder.size(); ++i)
        order[i / 8] |= (std::uint64_t) groupOrder[i] << (8 * (i % 8));

    const auto isAtLeastOrder = [&order] (const Words& r)
    {
        for (int i = 3; i >= 0; --i)
            if (r[(std::size_t) i] != order[(std::size_t) i])
                return r[(std::size_t) i] > order[(std::size_t) i];
        return true;
    };

    Words remainder {};
    constexpr int wideBits = 512;

    for (int bit = wideBits - 1; bit >= 0; --bit)
    {
        for (int i = 3; i > 0; --i)
            remainder[(std::size_t) i] = (remainder[(std::size_t) i] << 1) | (remainder[(std::size_t) i - 1] >> 63);
        remainder[0] = (remainder[0] << 1) | ((wide[bit / 8] >> (bit % 8)) & 1u);

        if (isAtLeastOrder (remainder))
        {
            std::uint64_t borrow = 0;
            for (std::size_t i = 0; i < 4; ++i)
            {
                const auto subtrahend = order[i] + borrow;
                const auto nextBorrow = (std::uint64_t) ((subtrahend < borrow) || (remainder[i] < subtrahend));
                remainder[i] -= subtrahend;
                borrow = nextBorrow;
            }
        }
    }

    Bytes32 result {};
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = (std::uint8_t) (remainder[i / 8] >> (8 * (i % 8)));
    return result;
}

//==============================================================================
// The field GF(p), p = 2^255 - 19: five limbs of 51 bits (radix 2^51). Every operation leaves its
// result carried, each limb below 2^52, so sums and products never overflow their 64- or 128-bit words.

using u128 = unsigned __int128;

constexpr int limbBits = 51;
constexpr std::uint64_t limbMask = (std::uint64_t (1) << limbBits) - 1;
constexpr std::uint64_t wrapFactor = 19; // 2^255 = 19 (mod p): a carry out of the top limb re-enters times 19

struct Fe
{
    std::array<std::uint64_t, 5> v {};
};

Fe feFromInt (std::uint64_t small) noexcept
{
    Fe r;
    r.v[0] = small & limbMask;
    r.v[1] = small >> limbBits;
    return r;
}

std::uint64_t load64 (const std::uint8_t* s) noexcept
{
    std::uint64_t x = 0;
    for (int i = 7; i >= 0; --i)
        x = (x << 8) | s[i];
    return x;
}

/** The low 255 bits of 32 little-endian bytes; the top bit is ignored and values of p or above are taken
    as they are (they act as their residue). */
Fe feFromBytes (const std::uint8_t* s) noexcept
{
    Fe r;
    r.v[0] = load64 (s) & limbMask;              // bits 0..50
    r.v[1] = (load64 (s + 6) >> 3) & limbMask;   // bits 51..101
    r.v[2] = (load64 (s + 12) >> 6) & limbMask;  // bits 102..152
    r.v[3] = (load64 (s + 19) >> 1) & limbMask;  // bits 153..203
    r.v[4] = (load64 (s + 24) >> 12) & limbMask; // bits 204..254
    return r;
}

void feCarry (Fe& a) noexcept
{
    for (std::size_t i = 0; i < 4; ++i)
    {
        a.v[i + 1] += a.v[i] >> limbBits;
        a.v[i] &= limbMask;
    }

    const auto top = a.v[4] >> limbBits;
    a.v[4] &= limbMask;
    a.v[0] += top * wrapFactor;
}

Fe feAdd (const Fe& a, const Fe& b) noexcept
{
    Fe r;
    for (std::size_t i = 0; i < 5; ++i)
        r.v[i] = a.v[i] + b.v[i];
    feCarry (r);
    return r;
}

/** a - b as a + 2p - b, so no limb goes below zero (b's limbs are carried, below 2^52 - 38). */
Fe feSub (const Fe& a, const Fe& b) noexcept
{
    constexpr std::uint64_t twoPLow = 2 * ((std::uint64_t (1) << limbBits) - wrapFactor);
    constexpr std::uint64_t twoPLimb = 2 * limbMask;

    Fe r;
    r.v[0] = a.v[0] + twoPLow - b.v[0];
    for (std::size_t i = 1; i < 5; ++i)
        r.v[i] = a.v[i] + twoPLimb - b.v[i];
    feCarry (r);
    return r;
}

Fe feNeg (const Fe& a) noexcept { return feSub (Fe {}, a); }

Fe feMul (const Fe& a, const Fe& b) noexcept
{
    const auto& x = a.v;
    const auto& y = b.v;

    // Limb products of weight 2^(51 * (i + j)) with i + j >= 5 wrap around times 19.
    const std::uint64_t y1 = y[1] * wrapFactor, y2 = y[2] * wrapFactor, y3 = y[3] * wrapFactor, y4 = y[4] * wrapFactor;

    u128 t0 = (u128) x[0] * y[0] + (u128) x[1] * y4 + (u128) x[2] * y3 + (u128) x[3] * y2 + (u128) x[4] * y1;
    u128 t1 = (u128) x[0] * y[1] + (u128) x[1] * y[0] + (u128) x[2] * y4 + (u128) x[3] * y3 + (u128) x[4] * y2;
    u128 t2 = (u128) x[0] * y[2] + (u128) x[1] * y[1] + (u128) x[2] * y[0] + (u128) x[3] * y4 + (u128) x[4] * y3;
    u128 t3 = (u128) x[0] * y[3] + (u128) x[1] * y[2] + (u128) x[2] * y[1] + (u128) x[3] * y[0] + (u128) x[4] * y4;
    u128 t4 = (u128) x[0] * y[4] + (u128) x[1] * y[3] + (u128) x[2] * y[2] + (u128) x[3] * y[1] + (u128) x[4] * y[0];

    t1 += (std::uint64_t) (t0 >> limbBits);
    t2 += (std::uint64_t) (t1 >> limbBits);
    t3 += (std::uint64_t) (t2 >> limbBits);
    t4 += (std::uint64_t) (t3 >> limbBits);

    Fe r;
    r.v[1] = (std::uint64_t) t1 & limbMask;
    r.v[2] = (std::uint64_t) t2 & limbMask;
    r.v[3] = (std::uint64_t) t3 & limbMask;
    r.v[4] = (std::uint64_t) t4 & limbMask;

    const u128 low = ((u128) ((std::uint64_t) t0 & limbMask)) + (u128) (std::uint64_t) (t4 >> limbBits) * wrapFactor;
    r.v[0] = (std::uint64_t) low & limbMask;
    r.v[1] += (std::uint64_t) (low >> limbBits);
    return r;
}

Fe feSquare (const Fe& a) noexcept { return feMul (a, a); }

/** a^exponent by square-and-multiply from the top bit; the exponents are public constants. */
Fe fePow (const Fe& a, const Bytes32& exponent) noexcept
{
    Fe r = feFromInt (1);

    for (int bit = 255; bit >= 0; --bit)
    {
        r = feSquare (r);
        if (((exponent[(std::size_t) (bit / 8)] >> (bit % 8)) & 1u) != 0)
            r = feMul (r, a);
    }

    return r;
}

Fe feInvert (const Fe& a) noexcept { return fePow (a, pMinus2); } // Fermat; 1/0 gives 0

/** The canonical encoding: the residue below p, 32 little-endian bytes, top bit clear. */
Bytes32 feToBytes (const Fe& a) noexcept
{
    Fe t = a;
    feCarry (t);
    feCarry (t);

    // t < 2p now. quotient = 1 exactly when t >= p, i.e. when t + 19 reaches 2^255.
    std::uint64_t quotient = (t.v[0] + wrapFactor) >> limbBits;
    for (std::size_t i = 1; i < 5; ++i)
        quotient = (t.v[i] + quotient) >> limbBits;

    // t - quotient * p = t + 19 * quotient - quotient * 2^255: add, carry, drop bit 255.
    t.v[0] += wrapFactor * quotient;
    for (std::size_t i = 0; i < 4; ++i)
    {
        t.v[i + 1] += t.v[i] >> limbBits;
        t.v[i] &= limbMask;
    }
    t.v[4] &= limbMask;

    const std::array<std::uint64_t, 4> words { t.v[0] | (t.v[1] << 51), (t.v[1] >> 13) | (t.v[2] << 38),
        (t.v[2] >> 26) | (t.v[3] << 25), (t.v[3] >> 39) | (t.v[4] << 12) };
    Bytes32 bytes {};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (std::uint8_t) (words[i / 8] >> (8 * (i % 8)));
    return bytes;
}

bool feEqual (const Fe& a, const Fe& b) noexcept { return feToBytes (a) == feToBytes (b); }
bool feIsZero (const Fe& a) noexcept { return feEqual (a, Fe {}); }
bool feIsNegative (const Fe& a) noexcept { return (feToBytes (a)[0] & 1u) != 0; } // RFC 8032: odd x is "negative"

/** Swaps a and b when `swap` is 1, without a branch on it. */
void feConditionalSwap (Fe& a, Fe& b, std::uint64_t swap) noexcept
{
    const auto mask = std::uint64_t (0) - swap;
    for (std::size_t i = 0; i < 5; ++i)
    {
        const auto t = mask & (a.v[i] ^ b.v[i]);
        a.v[i] ^= t;
        b.v[i] ^= t;
    }
}

//==============================================================================
// The group: points of -x^2 + y^2 = 1 + d x^2 y^2 in extended coordinates (X : Y : Z : T), x = X/Z,
// y = Y/Z, x y = T/Z (RFC 8032 section 5.1.4).

struct Point
{
    Fe x, y, z, t;
};

Point identity() noexcept { return { Fe {}, feFromInt (1), feFromInt (1), Fe {} }; }

struct CurveConstants
{
    Fe d; // -121665 / 121666
    Fe twoD;
    Fe sqrtMinusOne;
    Point base; // B: y = 4/5, x positive (even)
};

/** RFC 8032 section 5.1.3: y from the low 255 bits, x from x^2 = (y^2 - 1) / (d y^2 + 1) with the sign
    bit choosing between the two roots. Fails only when no x exists. A y of p or above and x = 0 with the
    sign bit set are taken as given (the point is the same; the key's own bytes are what gets hashed). */
bool decodePoint (const std::uint8_t* encoded, const CurveConstants& curve, Point& point) noexcept
{
    const auto y = feFromBytes (encoded);
    const auto signBit = (encoded[31] >> 7) & 1u;

    const auto ySquared = feSquare (y);
    const auto u = feSub (ySquared, feFromInt (1));
    const auto v = feAdd (feMul (curve.d, ySquared), feFromInt (1));

    // x = u v^3 (u v^7)^((p-5)/8): the candidate root of u/v without a division (RFC 8032 section 5.1.3).
    const auto v3 = feMul (feSquare (v), v);
    const auto v7 = feMul (feSquare (v3), v);
    auto x = feMul (feMul (u, v3), fePow (feMul (u, v7), pMinus5Over8));

    const auto vxSquared = feMul (v, feSquare (x));

    if (! feEqual (vxSquared, u))
    {
        if (! feEqual (vxSquared, feNeg (u)))
            return false;

        x = feMul (x, curve.sqrtMinusOne);
    }

    if ((feIsNegative (x) ? 1u : 0u) != signBit)
        x = feNeg (x);

    point = { x, y, feFromInt (1), feMul (x, y) };
    return true;
}

CurveConstants makeCurveConstants() noexcept
{
    CurveConstants curve;
    curve.d = feNeg (feMul (feFromInt (121665), feInvert (feFromInt (121666))));
    curve.twoD = feAdd (curve.d, curve.d);
    curve.sqrtMinusOne = fePow (feFromInt (2), pMinus1Over4);

    const auto baseY = feToBytes (feMul (feFromInt (4), feInvert (feFromInt (5))));
    [[maybe_unused]] const auto isOnCurve = decodePoint (baseY.data(), curve, curve.base);
    jassert (isOnCurve);
    return curve;
}

/** Computed once per process on first use; the static's initialisation is thread-safe, then read-only. */
const CurveConstants& curveConstants() noexcept
{
    static const CurveConstants curve = makeCurveConstants();
    return curve;
}

/** The unified addition of RFC 8032 section 5.1.4; complete on this curve, so it also doubles and
    handles the identity and points of small order. */
Point add (const Point& p, const Point& q, const CurveConstants& curve) noexcept
{
    const auto a = feMul (feSub (p.y, p.x), feSub (q.y, q.x));
    const auto b = feMul (feAdd (p.y, p.x), feAdd (q.y, q.x));
    const auto c = feMul (feMul (p.t, curve.twoD), q.t);
    const auto d = feMul (feAdd (p.z, p.z), q.z);
    const auto e = feSub (b, a);
    const auto f = feSub (d, c);
    const auto g = feAdd (d, c);
    const auto h = feAdd (b, a);
    return { feMul (e, f), feMul (g, h), feMul (f, g), feMul (e, h) };
}

void conditionalSwap (Point& p, Point& q, std::uint64_t swap) noexcept
{
    feConditionalSwap (p.x, q.x, swap);
    feConditionalSwap (p.y, q.y, swap);
    feConditionalSwap (p.z, q.z, swap);
    feConditionalSwap (p.t, q.t, swap);
}

/** [scalar] point by a Montgomery ladder: the same additions for every bit, the bit only choosing
    through conditional swaps which of the two running points receives the sum and which the double. */
Point multiply (const Bytes32& scalar, const Point& point, const CurveConstants& curve) noexcept
{
    Point low = identity();
    Point high = point; // high - low == point throughout

    for (int bit = 255; bit >= 0; --bit)
    {
        const auto b = (std::uint64_t) ((scalar[(std::size_t) (bit / 8)] >> (bit % 8)) & 1u);
        conditionalSwap (low, high, b);
        high = add (low, high, curve);
        low = add (low, low, curve);
        conditionalSwap (low, high, b);
    }

    return low;
}

bool isIdentity (const Point& p) noexcept { return feIsZero (p.x) && feEqual (p.y, p.z); }

/** Points whose order divides the cofactor 8: [8]P is the identity. */
bool hasSmallOrder (const Point& p, const CurveConstants& curve) noexcept
{
    auto multiple = p;
    for (int doubling = 0; doubling < 3; ++doubling)
        multiple = add (multiple, multiple, curve);
    return isIdentity (multiple);
}

/** RFC 8032 section 5.1.2: y with the sign of x in the top bit. */
Bytes32 encodePoint (const Point& p) noexcept
{
    const auto zInverse = feInvert (p.z);
    auto bytes = feToBytes (feMul (p.y, zInverse));
    bytes[31] |= (std::uint8_t) ((feIsNegative (feMul (p.x, zInverse)) ? 1u : 0u) << 7);
    return bytes;
}

//==============================================================================
constexpr std::size_t keyInfoBytes = 44;
constexpr std::array<std::uint8_t, 12> keyInfoHeader { 0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, // SEQUENCE { SEQUENCE { OID
    0x2b, 0x65, 0x70,                                                                      //   1.3.101.112 (Ed25519) }
    0x03, 0x21, 0x00 }; //   BIT STRING, 33 bytes, 0 unused bits
static_assert (keyInfoHeader.size() + std::tuple_size_v<Ed25519PublicKey> == keyInfoBytes);
static_assert (std::tuple_size_v<Ed25519PublicKey> == ed25519SignatureBytes / 2);
} // namespace

bool readEd25519PublicKey (const juce::String& keyText, Ed25519PublicKey& key)
{
    juce::String base64;

    for (const auto& line : juce::StringArray::fromLines (keyText))
    {
        const auto trimmed = line.trim();
        if (! trimmed.startsWith ("-----"))
            base64 += trimmed;
    }

    juce::MemoryBlock keyInfo;

    if (! decodeBase64 (base64, keyInfo) || keyInfo.getSize() != keyInfoBytes
        || std::memcmp (keyInfo.getData(), keyInfoHeader.data(), keyInfoHeader.size()) != 0)
        return false;

    std::memcpy (key.data(), static_cast<const std::uint8_t*> (keyInfo.getData()) + keyInfoHeader.size(), key.size());
    return true;
}

bool verifyEd25519 (const void* signature, std::size_t signatureBytes, const void* message, std::size_t messageBytes,
    const Ed25519PublicKey& publicKey)
{
    if (signature == nullptr || signatureBytes != ed25519SignatureBytes || (message == nullptr && messageBytes > 0))
        return false;

    constexpr auto halfBytes = ed25519SignatureBytes / 2; // R, S, the key and a scalar are 32 bytes each
    const auto* r = static_cast<const std::uint8_t*> (signature);
    const auto* s = r + halfBytes;

    if (! isBelowGroupOrder (s))
        return false;

    const auto& curve = curveConstants();
    Point a;

    // A key of small order makes [k]A take at most eight values whatever the message, so signatures could
    // be made without the private key; refuse it (the all-zero key of an unread key text is one of them).
    if (! decodePoint (publicKey.data(), curve, a) || hasSmallOrder (a, curve))
        return false;

    const Point minusA { feNeg (a.x), a.y, a.z, feNeg (a.t) };

    // k = SHA-512 (R || A || M), A as the key's own bytes.
    std::vector<std::uint8_t> hashInput (2 * halfBytes + messageBytes);
    std::memcpy (hashInput.data(), r, halfBytes);
    std::memcpy (hashInput.data() + halfBytes, publicKey.data(), halfBytes);
    if (messageBytes > 0)
        std::memcpy (hashInput.data() + 2 * halfBytes, message, messageBytes);

    Sha512Digest digest;
    if (! sha512 (hashInput.data(), hashInput.size(), digest))
        return false;

    const auto k = reduceModuloGroupOrder (digest.data());

    Bytes32 sScalar {};
    std::memcpy (sScalar.data(), s, halfBytes);

    // [S]B - [k]A must encode to exactly the bytes of R; an R that is not the canonical encoding of its
    // point never matches.
    const auto check = encodePoint (add (multiply (sScalar, curve.base, curve), multiply (k, minusA, curve), curve));

    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < check.size(); ++i)
        difference |= (std::uint8_t) (check[i] ^ r[i]);

    return difference == 0;
}
} // namespace qln
