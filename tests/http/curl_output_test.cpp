/*
 * Checks how the output of a finished curl run becomes a result, using fixed texts and no process.
 * parse_request_output receives header blocks, a body and the status that curl's write-out adds at
 * the end, and gives back either an HttpResponse or an error text. Two table-driven suites cover
 * the cutting of that text and the Retry-After header; the single tests after them cover blocks
 * that precede the real answer, runs that failed, and the readers for numbers and download
 * statuses. The tests share only constants.
 */
#include <gtest/gtest.h>

#include "http/curl_output.hpp"

namespace quillmarsh {
namespace {

// Expected when a last line exists but does not hold a number from 0 to 65535.
constexpr const char* NO_STATUS = "the answer of the server has no status";
// Expected when no line feed is left once the header block is taken off, so body and status cannot
// be told apart.
constexpr const char* EMPTY = "the answer of the server is empty";

// Builds the expected value of a successful parse. The status itself may be an error such as 500,
// since parsing does not judge it.
HttpResponse ok(std::uint16_t status, std::string body, std::optional<std::uint64_t> retry_after = {}) {
    return HttpResponse{status, std::move(body), retry_after};
}

struct OutputCase {
    const char* name;
    std::string output;
    std::optional<HttpResponse> response;  // none: fails with `error`
    // The default lets rows that succeed leave this field out.
    std::string error = {};
};

class RequestOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(RequestOutput, IsCutIntoStatusBodyAndRetryAfter) {
    const OutputCase& c = GetParam();
    auto result = parse_request_output(c.output);
    if (c.response) {
        // Has to come before the dereference below, because a result that holds an error has no
        // value to read.
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, *c.response);
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
    }
}

// Ends with the blank line that closes a header block, so whatever a row appends is body and
// status.
const std::string HEAD = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";

// The cut is made at the last line feed, so "{}\n\n200" leaves the body "{}\n". Output that does
// not begin with a status line is all body and status. In headers_only the line feeds belong to
// the header block and do not count. The raw_bytes_kept row passes lengths because of its zero
// byte: 8 bytes in, of which the first 4 are the body. Blanks around the status are dropped, even
// the two-byte no-break space, while a blank inside it or a stray 0xFF makes it unreadable.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestOutput,
    ::testing::Values(
        OutputCase{"json_body", HEAD + "{}\n200", ok(200, "{}")},
        OutputCase{"body_keeps_its_own_line_feed", HEAD + "{}\n\n200", ok(200, "{}\n")},
        OutputCase{"empty_body", "HTTP/1.1 204 No Content\r\n\r\n\n204", ok(204, "")},
        OutputCase{"error_status_is_not_judged", "HTTP/1.1 500 X\r\n\r\n{\"error\":\"e\"}\n500",
                   ok(500, "{\"error\":\"e\"}")},
        OutputCase{"headerless", "{}\n200", ok(200, "{}")},
        OutputCase{"headerless_with_single_line_ends", "a\r\nb\n\nc\n201", ok(201, "a\r\nb\n\nc")},
        OutputCase{"headerless_short", "\n20", ok(20, "")},
        OutputCase{"body_with_blank_line_inside", HEAD + "a\r\n\r\nb\n200", ok(200, "a\r\n\r\nb")},
        OutputCase{"raw_bytes_kept", HEAD + std::string("\xff\xfe\x00z\n200", 8), ok(200, std::string("\xff\xfe\x00z", 4))},
        OutputCase{"status_with_plus", HEAD + "{}\n+200", ok(200, "{}")},
        OutputCase{"status_with_blanks", HEAD + "{}\n 200 \r", ok(200, "{}")},
        OutputCase{"status_with_unicode_blank", HEAD + "{}\n\xc2\xa0" "200", ok(200, "{}")},
        OutputCase{"status_leading_zero", HEAD + "{}\n0200", ok(200, "{}")},
        OutputCase{"status_largest", HEAD + "{}\n65535", ok(65535, "{}")},
        OutputCase{"status_above_16_bits", HEAD + "{}\n65536", std::nullopt, NO_STATUS},
        OutputCase{"status_negative", HEAD + "{}\n-1", std::nullopt, NO_STATUS},
        OutputCase{"status_letters", HEAD + "{}\nabc", std::nullopt, NO_STATUS},
        OutputCase{"status_empty", HEAD + "{}\n", std::nullopt, NO_STATUS},
        OutputCase{"status_plus_only", HEAD + "{}\n+", std::nullopt, NO_STATUS},
        OutputCase{"status_with_inner_blank", HEAD + "{}\n2 00", std::nullopt, NO_STATUS},
        OutputCase{"status_invalid_utf8", HEAD + "{}\n200\xff", std::nullopt, NO_STATUS},
        OutputCase{"nothing_at_all", "", std::nullopt, EMPTY},
        OutputCase{"no_line_feed", "200", std::nullopt, EMPTY},
        OutputCase{"headers_only", HEAD, std::nullopt, EMPTY},
        OutputCase{"no_line_feed_after_headers", HEAD + "{}200", std::nullopt, EMPTY}),
    [](const auto& info) { return std::string(info.param.name); });

// Retry-After is read from the answer's header block only.
struct RetryCase {
    const char* name;
    std::string headers;  // header lines, each ending in CR LF
    // Empty when the header is absent or none of its lines holds a usable number.
    std::optional<std::uint64_t> seconds;
};

class RetryAfter : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryAfter, ComesFromTheFirstReadableLine) {
    const RetryCase& c = GetParam();
    // The CR LF after the headers closes the block. With "retry-after: 30\r\n" the text continues
    // "\r\n{}\n429", which gives the body "{}" and the status 429.
    std::string output = "HTTP/1.1 429 Too Many Requests\r\n" + c.headers + "\r\n{}\n429";
    auto result = parse_request_output(output);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->retry_after, c.seconds);
    // Odd header lines must not shift the place where the body starts, so body and status are
    // checked in every row.
    EXPECT_EQ(result->body, "{}");
    EXPECT_EQ(result->status, 429);
}

// The name is what stands before the first colon, which is why "X-Note: retry-after: 30" does not
// match. A line with a date or another unreadable value is passed over and the next one tried;
// after the first readable number, later lines are ignored. 18446744073709551615 is the largest
// 64-bit value, and one more gives no value instead of wrapping to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetryAfter,
    ::testing::Values(
        RetryCase{"lower_case", "retry-after: 30\r\n", 30},
        RetryCase{"mixed_case", "Retry-After: 30\r\n", 30},
        RetryCase{"upper_case", "RETRY-AFTER: 30\r\n", 30},
        RetryCase{"no_blanks", "Retry-After:30\r\n", 30},
        RetryCase{"blanks_around", "Retry-After:   30  \r\n", 30},
        RetryCase{"plus_sign", "Retry-After: +30\r\n", 30},
        RetryCase{"blanks_around_the_name", " Retry-After \t: 30\r\n", 30},
        RetryCase{"line_feed_only", "X-A: 1\nRetry-After: 30\r\n", 30},
        RetryCase{"date_first_then_number", "Retry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\nRetry-After: 5\r\n", 5},
        RetryCase{"first_number_wins", "Retry-After: 5\r\nRetry-After: 9\r\n", 5},
        RetryCase{"date_only", "Retry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n", std::nullopt},
        RetryCase{"empty_value", "Retry-After:\r\n", std::nullopt},
        RetryCase{"negative", "Retry-After: -5\r\n", std::nullopt},
        RetryCase{"fraction", "Retry-After: 1.5\r\n", std::nullopt},
        RetryCase{"largest", "Retry-After: 18446744073709551615\r\n", UINT64_MAX},
        RetryCase{"overflow", "Retry-After: 18446744073709551616\r\n", std::nullopt},
        RetryCase{"other_header_mentions_it", "X-Note: retry-after: 30\r\n", std::nullopt},
        RetryCase{"other_header_then_real", "X-Note: Retry-After: 30\r\nRetry-After: 4\r\n", 4},
        RetryCase{"name_prefix_only", "Retry-After-Ms: 30\r\n", std::nullopt},
        RetryCase{"line_without_colon", "Retry-After 30\r\n", std::nullopt},
        RetryCase{"invalid_utf8_elsewhere", "X-Bytes: \xff\xfe\r\nRetry-After: 4\r\n", 4},
        RetryCase{"none", "Content-Type: application/json\r\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RetryAfterScope, TheBodyDoesNotCount) {
    // The first blank line ends the headers. The second one belongs to the body, so the line
    // between them is content even though it looks like a header.
    auto result = parse_request_output("HTTP/1.1 429 X\r\n\r\nRetry-After: 30\r\n\r\n\n429");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->retry_after, std::nullopt);
    EXPECT_EQ(result->body, "Retry-After: 30\r\n\r\n");
}

TEST(RetryAfterScope, HeaderlessOutputHasNone) {
    // Without a status line in front there is no header block, so the first line is body text.
    auto result = parse_request_output("Retry-After: 30\n200");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->retry_after, std::nullopt);
}

// Blocks before the answer's own: interim 1xx answers and a proxy's answer to CONNECT.
TEST(InterimBlocks, AreSkippedBeforeTheAnswer) {
    struct Case {
        const char* name;
        std::string output;
        HttpResponse expected;
    };
    // A 1xx or 200 block gives way only if another status line follows it, so "HTTP/x" stays a
    // body, and a 404 block is final whatever follows. A block with Content-Length or
    // Transfer-Encoding is the answer itself, even if its body looks like a status line: "HTTP/1.1
    // 404 X\r\n\r\nabc" is 14 + 4 + 3 = 21 bytes. Headers of skipped blocks are lost with them, so
    // the proxy's Retry-After of 99 is not reported.
    const Case cases[] = {
        {"continue", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nRetry-After: 3\r\n\r\n{}\n201",
         ok(201, "{}", 3)},
        {"early_hints_do_not_lend_their_headers",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nRetry-After: 9\r\n\r\n"
         "HTTP/1.1 200 OK\r\n\r\n[]\n200",
         ok(200, "[]")},
        {"proxy_connect",
         "HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 429 Too Many Requests\r\nRetry-After: 7\r\n\r\n"
         "{\"error\":\"rate_limited\"}\n429",
         ok(429, "{\"error\":\"rate_limited\"}", 7)},
        {"proxy_connect_with_headers",
         "HTTP/1.0 200 Connection established\r\nProxy-Agent: p/1\r\nRetry-After: 99\r\n\r\n"
         "HTTP/2 200 \r\ncontent-type: application/json\r\n\r\n{\"a\":1}\n200",
         ok(200, "{\"a\":1}")},
        {"proxy_connect_then_continue",
         "HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n"
         "HTTP/1.1 404 Not Found\r\n\r\n{}\n404",
         ok(404, "{}")},
        {"final_answer_whose_body_is_not_a_status_line", "HTTP/1.1 200 OK\r\n\r\nHTTP/x\n200", ok(200, "HTTP/x")},
        {"error_block_is_final", "HTTP/1.1 404 Not Found\r\n\r\nHTTP/1.1 200 OK\r\n\r\n\n404",
         ok(404, "HTTP/1.1 200 OK\r\n\r\n")},
        {"interim_block_alone_is_kept", "HTTP/1.1 100 Continue\r\n\r\n{}\n200", ok(200, "{}")},
        {"final_answer_with_length_whose_body_is_a_status_line",
         "HTTP/1.1 200 OK\r\nRetry-After: 2\r\nContent-Length: 21\r\n\r\nHTTP/1.1 404 X\r\n\r\nabc\n200",
         ok(200, "HTTP/1.1 404 X\r\n\r\nabc", 2)},
        {"final_chunked_answer_whose_body_is_a_status_line",
         "HTTP/1.1 201 Created\r\ntransfer-encoding: chunked\r\n\r\nHTTP/1.1 404 X\r\n\r\n\n201",
         ok(201, "HTTP/1.1 404 X\r\n\r\n")},
        {"proxy_connect_then_answer_with_length_and_status_line_body",
         "HTTP/1.1 200 Connection established\r\n\r\nHTTP/2 200 \r\ncontent-length: 18\r\n\r\n"
         "HTTP/1.1 500 X\r\n\r\n\n200",
         ok(200, "HTTP/1.1 500 X\r\n\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = parse_request_output(c.output);
        // A failure here ends the whole test and later rows are not run; the trace tells which row
        // it was.
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, c.expected);
    }
}

// What a finished curl run turns into: only a curl that could not be started gets the prefix in a
// request; a download reports every failed run as not started.
TEST(RunResult, StartAndWaitFailures) {
    // The third value marks a process that never started. wait_failure leaves it out, and a
    // request then reports the plain system text without the prefix.
    platform::IoError start_failure{2, "No such file", true};
    platform::IoError wait_failure{10, "No child processes"};
    auto request = request_run_result(unexpected(start_failure));
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error(), "curl could not be started: No such file (os error 2)");
    request = request_run_result(unexpected(wait_failure));
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error(), "No child processes (os error 10)");

    auto download = download_run_result(unexpected(start_failure));
    ASSERT_FALSE(download.has_value());
    EXPECT_EQ(download.error(), "curl could not be started: No such file (os error 2)");
    // The same wait failure gets the prefix here, so callers cannot tell the two kinds apart by
    // the text of a download error.
    download = download_run_result(unexpected(wait_failure));
    ASSERT_FALSE(download.has_value());
    EXPECT_EQ(download.error(), "curl could not be started: No child processes (os error 10)");
}

TEST(UnsignedDecimal, ReadsDigitsWithAnOptionalPlus) {
    EXPECT_EQ(parse_unsigned_decimal("0", 10), 0u);
    // The second argument is the largest value accepted, itself included: 10 passes and 11 does
    // not.
    EXPECT_EQ(parse_unsigned_decimal("+10", 10), 10u);
    EXPECT_EQ(parse_unsigned_decimal("11", 10), std::nullopt);
    EXPECT_EQ(parse_unsigned_decimal("++1", 10), std::nullopt);
    EXPECT_EQ(parse_unsigned_decimal("1+", 10), std::nullopt);
    EXPECT_EQ(parse_unsigned_decimal("", 10), std::nullopt);
    // A minus sign is refused even when the value would be zero.
    EXPECT_EQ(parse_unsigned_decimal("-0", 10), std::nullopt);
    EXPECT_EQ(parse_unsigned_decimal("0x1", 10), std::nullopt);
}

TEST(DownloadStatus, ReadsTheWriteOutText) {
    EXPECT_EQ(parse_status_text("200"), 200);
    EXPECT_EQ(parse_status_text("\r\n404\r\n"), 404);
    // Zero is a readable status, not a failure; curl writes 000 when it received no answer.
    EXPECT_EQ(parse_status_text("+000"), 0);
    EXPECT_EQ(parse_status_text(""), std::nullopt);
    // Too large for the 16 bits of a status, so it is refused and not cut down to 4464.
    EXPECT_EQ(parse_status_text("70000"), std::nullopt);
}

}  // namespace
}  // namespace quillmarsh
