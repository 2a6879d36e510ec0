// Velmora boot script: a thin launcher that hands the page to the portal's start script.
// Written for the TV's old web runtime: ES5 only.

// Page-wide on purpose: the portal's script reads both.
var ppath = "";
var filename = "tizen_start.php";

(function () {
    // A try that has neither loaded nor failed by then counts as failed.
    var TRY_TIMEOUT_MS = 15000;
    // The pause after the first, second, third... failed try; the last one repeats for ever.
    var RETRY_DELAYS_MS = [5000, 10000, 20000, 30000];

    var NO_CONNECTION = {
        ru: "Нет связи с сервисом. Проверьте подключение телевизора к сети. Продолжаем попытки подключиться…",
        en: "No connection to the service. Check the TV's network connection. Still trying to connect…"
    };
    // Below the loading box (885, 465, 100 x 100) and centred on it. Styled here, with the code
    // that shows it: css/style.css is pinned rule by rule by the package checks.
    var NOTICE_STYLE = "position: absolute; top: 580px; left: 655px; width: 520px; padding: 12px 20px;" +
        " background-color: rgba(0,0,32,0.66); border-radius: 16px; text-align: center;" +
        " font-size: 22px; line-height: 30px; z-index: 3;";

    function noConnectionText() {
        // The TV's language as its web runtime reports it: "ru", "ru-RU" or "ru_RU" for Russian.
        var lang = String(navigator.language || "").toLowerCase();
        return /^ru([-_]|$)/.test(lang) ? NO_CONNECTION.ru : NO_CONNECTION.en;
    }

    // Requests the portal's start script until one copy has run: a failed try is repeated after
    // a pause, in place, without reloading the page. Meanwhile a notice under the loading box
    // tells the viewer why nothing happens.
    function loadStartScript(head, bodyEl) {
        // A script element moved into this window-less document never runs, whatever answer
        // arrives for it later; merely removing it from the page would not stop it.
        var inert = document.implementation.createHTMLDocument("");
        var current = null;
        var timer = null; // the running try's deadline, then the pause before the next try
        var failures = 0;
        var notice = null;

        function showNotice() {
            if (notice) {
                return;
            }
            notice = document.createElement("div");
            notice.id = "velmora_no_connection";
            notice.setAttribute("style", NOTICE_STYLE);
            notice.appendChild(document.createTextNode(noConnectionText()));
            bodyEl.appendChild(notice);
        }

        function attempt() {
            // At most one try can run the script: the one before it is given up for good.
            if (current) {
                current.onload = current.onerror = null;
                inert.adoptNode(current);
            }
            var script = document.createElement("script");
            var failed = false;
            var fail = function () {
                // Its error may still come after its deadline.
                if (failed) {
                    return;
                }
                failed = true;
                clearTimeout(timer);
                showNotice();
                var pause = RETRY_DELAYS_MS[Math.min(failures, RETRY_DELAYS_MS.length - 1)];
                failures++;
                timer = setTimeout(attempt, pause);
            };
            // A try past its deadline that loads before the next one starts still counts.
            script.onload = function () {
                clearTimeout(timer);
                // The portal's script may have emptied body_el already.
                if (notice && notice.parentNode) {
                    notice.parentNode.removeChild(notice);
                }
                notice = null;
            };
            script.onerror = fail;
            script.type = "text/javascript";
            script.setAttribute("src", ppath + filename);
            current = script;
            timer = setTimeout(fail, TRY_TIMEOUT_MS);
            head.appendChild(script);
        }

        attempt();
    }

    window.onload = function () {
        // The whole location, fragment included: everything after the first "?" to the very end,
        // split at "&". A piece's value is what lies between its first and second "="; a later
        // piece wins; nothing is decoded or trimmed. A piece without "=" has no value, so a bare
        // "pt" counts as absent.
        var here = String(window.location.href);
        var params = {};
        var q = here.indexOf("?");
        if (q >= 0) {
            var pieces = here.substring(q + 1).split("&");
            for (var i = 0; i < pieces.length; i++) {
                var kv = pieces[i].split("=");
                params[kv[0]] = kv[1];
            }
        }

        if (Object.prototype.hasOwnProperty.call(params, "pt") && params.pt !== undefined) {
            ppath = params.pt;

            // The loading box; the portal's script finds it by id "lp".
            var box = document.createElement("div");
            box.id = "lp";
            box.className = "loading_bar_tizen";
            var img = document.createElement("img");
            img.setAttribute("src", ppath + "images/loading-gif-animation.gif");
            img.className = "loading_img";
            box.appendChild(img);
            var bodyEl = document.getElementById("body_el");
            while (bodyEl.firstChild) {
                bodyEl.removeChild(bodyEl.firstChild);
            }
            bodyEl.appendChild(box);

            loadStartScript(document.getElementsByTagName("head")[0], bodyEl);
        } else {
            // Come back once with the portal's address; the relative URL stays next to this page.
            window.location = "index.html?pt=" + decodeURIComponent("@PORTAL_URL@");
        }
    };
})();
