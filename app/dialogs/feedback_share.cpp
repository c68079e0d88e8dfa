/*
 * Builds the address that shares a page on a social site, or the maker's own page, for a share
 * command. The page address is percent-encoded into the site's query; a null page counts as empty,
 * and an unknown command gives an empty string.
 */
#include "app/dialogs/feedback_share.h"

#include "app/dialogs/update_check.h"
#include "foundation/growable_string.h"
#include "foundation/formatter.h"

namespace {

std::string ShareEncoded(const char* text) {
    LStringLongTemplate<char> encoded;
    LUrlEncodeAppend(encoded, text);
    return std::string(encoded.View());
}

}  // namespace

std::string LShareLinkUrl(std::uint32_t command, const char* pageUrl) {
    const char* page = pageUrl ? pageUrl : "";
    switch (command) {
    case kLCommandShareFacebook: return "https://www.facebook.com/sharer/sharer.php?u=" + ShareEncoded(page);
    case kLCommandShareTwitter:
        // The status text and the page are joined first, then encoded as one value.
        return "https://twitter.com/intent/tweet?status=" +
               ShareEncoded((std::string(kLShareStatusText) + page).c_str());
    case kLCommandShareLinkedIn:
        return "https://www.linkedin.com/shareArticle?url=" + ShareEncoded(page) + "&title=Korvane+Software&mini=true";
    // This command ignores the page address and returns the fixed page.
    case kLCommandLikeMakerFacebook: return kLFacebookPageUrl;
    default: return {};
    }
}
