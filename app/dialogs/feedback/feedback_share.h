// The share and follow commands of the main window's toolbar and menus: the
// address of the social network's page that shares the program's own web
// page, or the maker's own page there. The frame opens it with xdg-open.
//
// Commands: 9310 Facebook's share page ("u"), 9311 Twitter's status page
// ("status": a short message and the page), 9316 LinkedIn's share page
// ("url", "title", "mini"), 9320 the maker's page on Facebook. 9303 (the
// toolbar's share button) opens its pop-up menu and has no address.
//
// Any thread; nothing here keeps state.
#pragma once

#include <cstdint>
#include <string>

inline constexpr std::uint32_t kLCommandShareMenu = 9303;
inline constexpr std::uint32_t kLCommandShareFacebook = 9310;
inline constexpr std::uint32_t kLCommandShareTwitter = 9311;
inline constexpr std::uint32_t kLCommandShareLinkedIn = 9316;
inline constexpr std::uint32_t kLCommandLikeMakerFacebook = 9320;

// The message the Twitter status carries before the page address.
inline constexpr const char* kLShareStatusText =
    "I just downloaded Vantrel Dictate Digital Dictation Software. Try it here: ";

// The address a share command opens for the page; "" for any other command
// (9303 included).
std::string LShareLinkUrl(std::uint32_t command, const char* pageUrl);
