// The browser's WebSocket and fetch for the C# package in Unity's WebGL
// player: the session's connections (BrowserSocket.cs declares their
// functions) and pairing's requests (BrowserFetch.cs). Each connection and
// each request has a number; the callbacks, C# functions, get it with what
// happened, strings and bytes lent for the call.
var EzuChatBrowser = {
  $ezuSockets: { open: {}, next: 1 },
  $ezuFetches: { next: 1 },

  // A copy of text in the heap, NUL-terminated, for a callback to read; the
  // caller frees it.
  $ezuText__deps: ['malloc'],
  $ezuText: function (text) {
    var size = lengthBytesUTF8(text) + 1;
    var copy = _malloc(size);
    stringToUTF8(text, copy, size);
    return copy;
  },

  // A connection: opened, each frame, then ended (the close code and the
  // reason). After "ended", or once the session aborts it, it is not heard
  // of again.
  EzuSocketOpen__deps: ['$ezuSockets', '$ezuText', 'malloc', 'free'],
  EzuSocketOpen: function (url, opened, received, ended) {
    var id = ezuSockets.next++;
    var end = function (code, reason) {
      if (ezuSockets.open[id] === undefined) return;
      delete ezuSockets.open[id];
      var text = ezuText(reason);
      {{{ makeDynCall('viii', 'ended') }}}(id, code, text);
      _free(text);
    };
    var socket;
    try {
      socket = new WebSocket(UTF8ToString(url));
    } catch (error) {
      // A URL the browser refuses: reported as a failed opening, after the
      // caller has the number.
      ezuSockets.open[id] = null;
      setTimeout(function () { end(1006, String(error.message || error)); }, 0);
      return id;
    }
    socket.binaryType = 'arraybuffer';
    ezuSockets.open[id] = socket;
    socket.onopen = function () {
      {{{ makeDynCall('vi', 'opened') }}}(id);
    };
    socket.onmessage = function (event) {
      var size;
      var bytes;
      if (typeof event.data === 'string') {
        size = lengthBytesUTF8(event.data);
        bytes = ezuText(event.data);
      } else {
        var data = new Uint8Array(event.data);
        size = data.length;
        bytes = _malloc(Math.max(size, 1));
        HEAPU8.set(data, bytes);
      }
      {{{ makeDynCall('viii', 'received') }}}(id, bytes, size);
      _free(bytes);
    };
    // An error is always followed by the close event, which says all a
    // script may know.
    socket.onclose = function (event) {
      end(event.code, event.reason);
    };
    return id;
  },

  // The browser queues frames in order, and a frame sent once the connection
  // is closing is discarded, as on any closing connection.
  EzuSocketSend__deps: ['$ezuSockets'],
  EzuSocketSend: function (id, frame) {
    var socket = ezuSockets.open[id];
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(UTF8ToString(frame));
  },

  // The close handshake, after the frames sent before it.
  EzuSocketClose__deps: ['$ezuSockets'],
  EzuSocketClose: function (id) {
    var socket = ezuSockets.open[id];
    if (socket) socket.close(1000);
  },

  // The browser has no way to cut a connection without its close handshake:
  // it is closed, and forgotten at once.
  EzuSocketAbort__deps: ['$ezuSockets'],
  EzuSocketAbort: function (id) {
    var socket = ezuSockets.open[id];
    delete ezuSockets.open[id];
    if (!socket) return;
    socket.onopen = socket.onmessage = socket.onclose = null;
    socket.close();
  },

  // A POST of a JSON body; the callback gets the status and the answer's
  // text, or status 0 and why when there is no answer (the network, or the
  // service not allowing this page's origin).
  EzuFetchPost__deps: ['$ezuFetches', '$ezuText', 'free'],
  EzuFetchPost: function (url, body, answered) {
    var id = ezuFetches.next++;
    var answer = function (status, text) {
      var copy = ezuText(text);
      {{{ makeDynCall('viii', 'answered') }}}(id, status, copy);
      _free(copy);
    };
    fetch(UTF8ToString(url), {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: UTF8ToString(body),
    }).then(function (response) {
      return response.text().then(function (text) { answer(response.status, text); });
    }).catch(function (error) {
      answer(0, String(error.message || error));
    });
    return id;
  },
};

mergeInto(LibraryManager.library, EzuChatBrowser);
