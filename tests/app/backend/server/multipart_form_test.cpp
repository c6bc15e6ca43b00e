/*
 * Tests reading the boundary from a Content-Type value and splitting a multipart/form-data body
 * into named parts with optional filename and content type. The part helper builds one delimiter,
 * header block and data in the CRLF layout a browser sends, so each test writes only what differs.
 * A valid body ends with the closing delimiter, which adds two dashes after the boundary.
 */
#include "app/backend/server/multipart_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlo {
namespace {

const std::string kBoundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";

// Yields two dashes, the boundary, CRLF, the headers, a blank line, the data and a CRLF; that last
// CRLF belongs to the next delimiter, as the parsed "hello" below shows.
std::string part(const std::string& headers, const std::string& data) {
    return "--" + kBoundary + "\r\n" + headers + "\r\n\r\n" + data + "\r\n";
}

TEST(MultipartBoundary, IsReadFromTheContentType) {
    EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=" + kBoundary), kBoundary);
    // The media type and the parameter name match case-insensitively, and a quoted value keeps its
    // space and colon but loses the quotes.
    EXPECT_EQ(multipart_boundary("Multipart/Form-Data;BOUNDARY=\"a b:c\""), "a b:c");
    // Other parameters before boundary are skipped.
    EXPECT_EQ(multipart_boundary("multipart/form-data; charset=utf-8; boundary=xyz"), "xyz");
}

TEST(MultipartBoundary, RefusesMissingOrInvalidBoundaries) {
    // Each value must throw: no boundary or an empty one, a quote never closed, 71 characters (one
    // over the 70 that the multipart standard allows), a control character, and a type that is not
    // multipart/form-data.
    for (const std::string& content_type : std::vector<std::string>{
             "multipart/form-data",
             "multipart/form-data; boundary=",
             "multipart/form-data; boundary=\"\"",
             "multipart/form-data; boundary=\"unterminated",
             "multipart/form-data; boundary=" + std::string(71, 'a'),
             "multipart/form-data; boundary=bad\x01char",
             "application/json; boundary=x",
         }) {
        EXPECT_THROW(multipart_boundary(content_type), MultipartError) << content_type;
    }
    // is_multipart_form looks only at the media type, so a value whose boundary is unusable still
    // counts as multipart.
    EXPECT_TRUE(is_multipart_form("multipart/form-data; boundary=\"unterminated"));
    EXPECT_FALSE(is_multipart_form("application/x-www-form-urlencoded"));
}

TEST(MultipartForm, SplitsABrowserFormIntoItsParts) {
    // The data holds CR, LF, NUL and a near-miss of the delimiter, all of which must survive.
    const std::string photo =
        std::string("\xff\xd8\r\n--", 6) + "----WebKit" + std::string(1, '\0') + "\r\n\xff\xd9";
    // Text before the first delimiter and after the closing one is dropped; the second part's
    // header name is lower case and its filename holds backslashes and escaped quotes.
    const std::string body = "preamble to ignore\r\n" +
                             part("Content-Disposition: form-data; name=\"caption\"", "hello") +
                             part(
                                 "content-disposition: form-data; name=\"file\"; "
                                 "filename=\"C:\\photos\\a \\\"b\\\".jpg\"\r\n"
                                 "Content-Type: image/jpeg",
                                 photo) +
                             "--" + kBoundary + "--\r\nepilogue";

    const std::vector<MultipartPart> parts = parse_multipart_form(body, kBoundary);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "caption");
    // The caption part has no filename, so the optional is empty, unlike the present but empty
    // filename in the next test.
    EXPECT_FALSE(parts[0].filename);
    EXPECT_EQ(parts[0].data, "hello");
    EXPECT_EQ(parts[1].name, "file");
    // Inside the quoted filename a backslash is dropped only before a quote; the others stay, so
    // the path keeps its separators.
    EXPECT_EQ(parts[1].filename, "C:\\photos\\a \"b\".jpg");
    EXPECT_EQ(parts[1].content_type, "image/jpeg");
    EXPECT_EQ(parts[1].data, photo);
}

TEST(MultipartForm, AcceptsAnEmptyFileAndAnEmptyForm) {
    // The name may be unquoted, and filename="" gives a filename that is present but empty.
    const auto empty_file =
        parse_multipart_form(part("Content-Disposition: form-data; name=file; filename=\"\"", "") +
                                 "--" + kBoundary + "--",
                             kBoundary);
    ASSERT_EQ(empty_file.size(), 1u);
    EXPECT_EQ(empty_file[0].filename, "");
    EXPECT_TRUE(empty_file[0].data.empty());
    // A body of only the closing delimiter is a valid form with zero parts.
    EXPECT_TRUE(parse_multipart_form("--" + kBoundary + "--\r\n", kBoundary).empty());
}

TEST(MultipartForm, RefusesMalformedAndTruncatedBodies) {
    const std::string good_headers =
        "Content-Disposition: form-data; name=\"file\"; filename=\"a\"";
    const std::string closing = "--" + kBoundary + "--\r\n";
    // Every case must throw MultipartError; a missing closing delimiter counts as malformed even
    // when all parts are complete, and the label names the failing case in the test output.
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"empty body", ""},
        {"no boundary at all", "just some bytes"},
        {"truncated before the closing delimiter", part(good_headers, "data")},
        {"truncated inside the data", "--" + kBoundary + "\r\n" + good_headers + "\r\n\r\nda"},
        {"truncated inside the headers", "--" + kBoundary + "\r\nContent-Disposition: form"},
        {"boundary line without CRLF", "--" + kBoundary + "garbage\r\n" + good_headers},
        {"header without colon", part("Content-Disposition form-data", "x") + closing},
        {"part without disposition", part("Content-Type: text/plain", "x") + closing},
        {"disposition other than form-data",
         part("Content-Disposition: attachment; name=a", "x") + closing},
        {"field without a name",
         part("Content-Disposition: form-data; filename=\"a\"", "x") + closing},
        {"unterminated quoted name",
         part("Content-Disposition: form-data; name=\"file", "x") + closing},
        {"delimiter only", "--" + kBoundary},
    };
    for (const auto& [what, body] : cases) {
        EXPECT_THROW(parse_multipart_form(body, kBoundary), MultipartError) << what;
    }
}

}  // namespace
}  // namespace tavlo
