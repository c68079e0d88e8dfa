/*
 * Maps a share command to the matching social network address, URL-encoding the page, and returns
 * "" for any command it does not know.
 */
#include "app/dialogs/feedback/feedback_share.h"

#include "app/dialogs/about/update_check.h"
#include "foundation/formatter.h"

std::string LShareLinkUrl(std::uint32_t command, const char* pageUrl) {
    // A null page is treated as an empty one.
    const char* page = pageUrl ? pageUrl : "";
    switch (command) {
    case kLCommandShareFacebook: return "https://www.facebook.com/sharer/sharer.php?u=" + LUrlEncoded(page);
    case kLCommandShareTwitter:
        // The status text and the page are encoded together as one parameter value.
        return "https://twitter.com/intent/tweet?status=" +
               LUrlEncoded((std::string(kLShareStatusText) + page).c_str());
    case kLCommandShareLinkedIn:
        return "https://www.linkedin.com/shareArticle?url=" + LUrlEncoded(page) + "&title=Korvane+Software&mini=true";
    case kLCommandLikeMakerFacebook: return kLFacebookPageUrl;
    // The share menu command 9303 lands here too and gets no address.
    default: return {};
    }
}
