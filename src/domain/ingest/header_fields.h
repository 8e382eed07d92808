#pragma once
// The keywords each frame field is read from, in the order they are tried:
// capture programs spell most fields their own way (EXPTIME or EXPOSURE,
// IMAGETYP or FRAME, OBJCTRA in hours or RA in degrees), and this table is
// the one place the spellings are written. Reading the frame's fields and
// judging whether a file is a raw capture or edited output both read it, so
// a program's spelling added here is taken by both at once. A new dialect is
// rows or keywords here and a named case in the reader's tests.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace keldary::fits_reader {

enum class Field {
    CaptureDate,
    FrameType,
    Exposure,
    Filter,
    Gain,
    Offset,
    CcdTemperature,
    SetTemperature,
    BinningX,
    BinningY,
    Instrument,
    Telescope,
    FocalLength,
    PixelSize,
    Width,
    Height,
    Object,
    RightAscensionText,
    DeclinationText,
    RightAscension,
    Declination,
    Airmass,
    ObjectAltitude,
    Software,
    ReadMode,
    BayerPattern,
    SiteLatitude,
    SiteLongitude,
    SiteElevation,
    StackCount,
};

// How a field's value is read from its keywords.
enum class Reading {
    // The first keyword whose value reads as a number (text such as " 1.5e2 "
    // included); a keyword holding anything else is passed over.
    Real,
    // The same for whole numbers; a real is cut to its whole part.
    Integer,
    // The first keyword holding a value (defined, not the empty text), as
    // written; the field is absent when that value does not read.
    Text,
    // The first keyword holding a value, read as a number or as sexagesimal
    // text ("+50 30 00"); the field is absent when that value does not read.
    Angle,
};

struct HeaderKey {
    std::string_view keyword;
    // Into the field's unit (hours of right ascension into degrees).
    double factor = 1.0;
    // Sexagesimal text is read too ("00 42 44").
    bool sexagesimal = false;
};

struct HeaderField {
    Field field;
    std::string_view name;  // the frame field it fills
    Reading reading;
    std::array<HeaderKey, 5> spellings;  // in the order tried; unused spellings have no keyword

    constexpr std::span<const HeaderKey> keys() const
    {
        size_t n = 0;
        while (n < spellings.size() && !spellings[n].keyword.empty()) ++n;
        return {spellings.data(), n};
    }
};

inline constexpr double HOURS_TO_DEGREES = 15.0;

// One row a field, in the order of Field.
inline constexpr std::array<HeaderField, 30> HEADER_FIELDS = {{
    {Field::CaptureDate, "captured_at", Reading::Text, {{{"DATE-OBS"}, {"DATE-LOC"}}}},
    {Field::FrameType, "frame_type", Reading::Text, {{{"IMAGETYP"}, {"FRAME"}, {"IMGTYPE"}}}},
    {Field::Exposure, "exposure_seconds", Reading::Real, {{{"EXPTIME"}, {"EXPOSURE"}}}},
    {Field::Filter, "filter", Reading::Text, {{{"FILTER"}}}},
    {Field::Gain, "gain", Reading::Real, {{{"GAIN"}}}},
    {Field::Offset, "offset", Reading::Real, {{{"OFFSET"}, {"BLKLEVEL"}}}},
    {Field::CcdTemperature, "ccd_temp_c", Reading::Real, {{{"CCD-TEMP"}, {"CCDTEMP"}}}},
    {Field::SetTemperature, "set_temp_c", Reading::Real, {{{"SET-TEMP"}, {"SETTEMP"}}}},
    {Field::BinningX, "binning_x", Reading::Integer, {{{"XBINNING"}, {"BINX"}}}},
    {Field::BinningY, "binning_y", Reading::Integer, {{{"YBINNING"}, {"BINY"}}}},
    {Field::Instrument, "instrument", Reading::Text, {{{"INSTRUME"}, {"CAMERA"}}}},
    {Field::Telescope, "telescope", Reading::Text, {{{"TELESCOP"}, {"SCOPE"}}}},
    {Field::FocalLength, "focal_length_mm", Reading::Real, {{{"FOCALLEN"}}}},
    {Field::PixelSize, "pixel_size_um", Reading::Real, {{{"XPIXSZ"}, {"PIXSIZE1"}, {"PIXSIZE"}}}},
    {Field::Width, "image_width", Reading::Integer, {{{"NAXIS1"}}}},
    {Field::Height, "image_height", Reading::Integer, {{{"NAXIS2"}}}},
    {Field::Object, "object", Reading::Text, {{{"OBJECT"}}}},
    {Field::RightAscensionText, "frame_ra", Reading::Text, {{{"OBJCTRA"}, {"RA"}}}},
    {Field::DeclinationText, "frame_dec", Reading::Text, {{{"OBJCTDEC"}, {"DEC"}}}},
    {Field::RightAscension, "frame_ra_deg", Reading::Real, {{{"RA"}, {"OBJCTRA", HOURS_TO_DEGREES, true}, {"CRVAL1"}}}},
    {Field::Declination, "frame_dec_deg", Reading::Real, {{{"DEC"}, {"OBJCTDEC", 1.0, true}, {"CRVAL2"}}}},
    {Field::Airmass, "airmass", Reading::Real, {{{"AIRMASS"}}}},
    {Field::ObjectAltitude, "object_alt", Reading::Real, {{{"OBJCTALT"}, {"CENTALT"}}}},
    {Field::Software, "software", Reading::Text, {{{"SWCREATE"}, {"CREATOR"}, {"PROGRAM"}}}},
    {Field::ReadMode, "read_mode", Reading::Text, {{{"READOUTM"}, {"READMODE"}}}},
    {Field::BayerPattern, "bayer_pattern", Reading::Text, {{{"BAYERPAT"}}}},
    {Field::SiteLatitude, "site_lat", Reading::Angle, {{{"SITELAT"}, {"LAT-OBS"}, {"OBSGEO-B"}}}},
    {Field::SiteLongitude, "site_lon", Reading::Angle, {{{"SITELONG"}, {"LONG-OBS"}, {"OBSGEO-L"}}}},
    {Field::SiteElevation, "site_elev_m", Reading::Real, {{{"SITEELEV"}, {"ALT-OBS"}, {"OBSGEO-H"}}}},
    // How many frames a stack holds: any of them above one makes the file a stack.
    {Field::StackCount,
     "processing_origin",
     Reading::Real,
     {{{"NCOMBINE"}, {"NFRAMES"}, {"NIMAGES"}, {"NSTACKED"}, {"STACKCNT"}}}},
}};

constexpr const HeaderField& header_field(Field field) { return HEADER_FIELDS[size_t(field)]; }

constexpr bool rows_follow_fields()
{
    for (size_t i = 0; i < HEADER_FIELDS.size(); ++i)
        if (size_t(HEADER_FIELDS[i].field) != i) return false;
    return true;
}
static_assert(rows_follow_fields(), "HEADER_FIELDS holds one row a field, in the order of Field");

}  // namespace keldary::fits_reader
