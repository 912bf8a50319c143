// Shared test helpers live in headers; this keeps the support library a
// real archive for the test binaries to link.
namespace testsupport {
int support_anchor = 0;
}
