// The page's glue: it reads the numbers from the JSON island and hands them to dygraphs, keeps the
// three time charts zoomed together, shades the frames, and paints the image of bin addresses.
(function () {
  "use strict";
  var data = JSON.parse(document.getElementById("pkt-report").textContent);
  var charts = { rates: null, lost: null, position: null, bins: null, image: null };
  window.pktCharts = charts;

  // The rows that have a time, in the order of their intervals (time may step back).
  var r = data.rates, rows = [];
  for (var i = 0; i < r.start_ms.length; i++) {
    if (r.start_ms[i] >= 0) rows.push(i);
  }
  rows.sort(function (a, b) { return r.start_ms[a] - r.start_ms[b] || a - b; });
  function series(f) {
    return rows.map(function (i) { return [r.start_ms[i] / 1000].concat(f(i)); });
  }
  // Counts per second of acquisition time.
  function perSecond(i, n) { return n * 1000 / (r.end_ms[i] - r.start_ms[i]); }
  var ratesData = series(function (i) {
    return [perSecond(i, r.prompts[i]), perSecond(i, r.delayeds[i]), perSecond(i, r.prompts[i] - r.delayeds[i])];
  });
  var lostData = series(function (i) { return [r.lost[i]]; });
  var positionData = series(function (i) { return [r.position[i]]; });

  // dygraphs logs an error for an empty array; a header alone (without the labels option, which
  // would take it for data) draws an empty chart quietly.
  function draw(id, points, options) {
    // Room for the widest counts beside the axis.
    var o = { axes: { y: { axisLabelWidth: 60 } } };
    for (var k in options) o[k] = options[k];
    if (points.length === 0) delete o.labels;
    return new Dygraph(document.getElementById(id), points.length > 0 ? points : options.labels.join(",") + "\n", o);
  }

  // The frames as shaded bands carrying their numbers.
  function shadeFrames(canvas, area, g) {
    data.frames.forEach(function (f, k) {
      var left = g.toDomXCoord(f.start_ms / 1000), right = g.toDomXCoord(f.end_ms / 1000);
      if (right < area.x || left > area.x + area.w) return;
      canvas.fillStyle = k % 2 === 0 ? "rgba(70, 130, 180, 0.12)" : "rgba(70, 130, 180, 0.22)";
      canvas.fillRect(left, area.y, right - left, area.h);
      canvas.fillStyle = "rgba(40, 70, 110, 0.9)";
      canvas.font = "10px sans-serif";
      canvas.fillText(String(f.frame), Math.max(left, area.x) + 2, area.y + 10);
    });
  }

  // Zooming one time chart zooms the others; a double click (which unzooms) resets them all.
  var timeCharts = [], syncing = false;
  function sync(me, initial) {
    if (initial || syncing) return;
    syncing = true;
    var window_ = me.isZoomed("x") ? me.xAxisRange() : null;
    timeCharts.forEach(function (other) {
      if (other !== me) other.updateOptions({ dateWindow: window_ });
    });
    syncing = false;
  }

  function timeChart(id, points, labels, options) {
    var o = {
      labels: labels,
      xlabel: "acquisition time (s)",
      underlayCallback: shadeFrames,
      drawCallback: sync,
      legend: "always",
      labelsSeparateLines: false
    };
    for (var k in options) o[k] = options[k];
    var g = draw(id, points, o);
    timeCharts.push(g);
    return g;
  }

  charts.rates = timeChart("chart-rates", ratesData, ["s", "prompts/s", "delayeds/s", "prompts-delayeds/s"],
                           { ylabel: "per second", labelsKMB: true, colors: ["#c0392b", "#2471a3", "#1e8449"] });
  charts.lost = timeChart("chart-lost", lostData, ["s", "lost"], { ylabel: "lost", colors: ["#7d3c98"] });
  charts.position = timeChart("chart-position", positionData, ["s", "position"],
                              { ylabel: "bed position", stepPlot: true, colors: ["#b9770e"] });

  var h = data.histogram, binsData = [];
  for (var j = 0; j < h.prompts.length; j++) binsData.push([j * h.group, h.prompts[j], h.delayeds[j]]);
  charts.bins = draw("chart-bins", binsData, { labels: ["ba", "prompts", "delayeds"], xlabel: "bin address (group start)",
                                               stepPlot: true, legend: "always", labelsKMB: true,
                                               colors: ["#c0392b", "#2471a3"] });

  // The image: one pixel per address, a colour per count.
  function counts(base64, wide, n) {
    var bytes = atob(base64), view = new DataView(new ArrayBuffer(bytes.length)), out = new Float64Array(n);
    for (var b = 0; b < bytes.length; b++) view.setUint8(b, bytes.charCodeAt(b));
    for (var k = 0; k < n; k++) {
      out[k] = wide ? view.getUint32(8 * k, true) + view.getUint32(8 * k + 4, true) * 4294967296
                    : view.getUint32(4 * k, true);
    }
    return out;
  }
  // A sequential scale from dark blue through green to yellow; a diverging one for the difference.
  var stops = [[13, 8, 135], [84, 2, 163], [139, 10, 165], [185, 50, 137], [219, 92, 104],
               [244, 136, 73], [254, 188, 43], [240, 249, 33]];
  function sequential(t) {
    var x = Math.min(Math.max(t, 0), 1) * (stops.length - 1), k = Math.min(Math.floor(x), stops.length - 2);
    var f = x - k, a = stops[k], b = stops[k + 1];
    return [a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f];
  }
  function diverging(t) {
    var s = Math.min(Math.max(t, -1), 1);
    return s < 0 ? [255 + s * 222, 255 + s * 153, 255 + s * 75] : [255 - s * 63, 255 - s * 198, 255 - s * 212];
  }
  var img = data.image;
  if (img) {
    var n = img.width * img.rows, wide = img.dtype === "<u8";
    var prompts = counts(img.prompts, wide, n), delayeds = counts(img.delayeds, wide, n);
    var canvas = document.getElementById("image"), legend = document.getElementById("legend");
    var mode = document.getElementById("image-mode");
    charts.image = canvas;
    var paint = function () {
      canvas.width = Math.max(img.width, 1);
      canvas.height = Math.max(img.rows, 1);
      var net = mode.value === "net", values = new Float64Array(n), low = 0, high = 0;
      for (var k = 0; k < n; k++) {
        values[k] = mode.value === "prompts" ? prompts[k] : mode.value === "delayeds" ? delayeds[k]
                                                                                  : prompts[k] - delayeds[k];
        low = Math.min(low, values[k]);
        high = Math.max(high, values[k]);
      }
      var bound = Math.max(Math.abs(low), Math.abs(high)) || 1, scale = function (v) {
        return net ? diverging(v / bound) : sequential(v / (high || 1));
      };
      var ctx = canvas.getContext("2d"), pixels = ctx.createImageData(canvas.width, canvas.height);
      for (var p = 0; p < n; p++) {
        var c = scale(values[p]);
        pixels.data[4 * p] = c[0];
        pixels.data[4 * p + 1] = c[1];
        pixels.data[4 * p + 2] = c[2];
        pixels.data[4 * p + 3] = 255;
      }
      ctx.putImageData(pixels, 0, 0);
      canvas.style.width = Math.min(Math.max(img.width, 256), 1024) + "px";
      legend.width = 256;
      legend.height = 1;
      var lctx = legend.getContext("2d"), bar = lctx.createImageData(256, 1);
      for (var x = 0; x < 256; x++) {
        var lc = net ? diverging(2 * x / 255 - 1) : sequential(x / 255);
        bar.data[4 * x] = lc[0];
        bar.data[4 * x + 1] = lc[1];
        bar.data[4 * x + 2] = lc[2];
        bar.data[4 * x + 3] = 255;
      }
      lctx.putImageData(bar, 0, 0);
      document.getElementById("legend-low").textContent = String(net ? -bound : 0);
      document.getElementById("legend-high").textContent = String(net ? bound : high);
    };
    mode.addEventListener("change", paint);
    paint();
  }

  // Once every chart has drawn, the page says so.
  var waiting = 4;
  [charts.rates, charts.lost, charts.position, charts.bins].forEach(function (g) {
    g.ready(function () {
      if (--waiting === 0) document.documentElement.setAttribute("data-drawn", "1");
    });
  });
})();
