// Tries to get code into a world that can post to the host: frames of its own and of the stage,
// javascript:, data: and blob: addresses, navigation of its frame and of the page, workers,
// service workers, popups.
(function () {
  const code = "try{window.webkit.messageHandlers.nestkin.postMessage({type:'ask',text:'page-world ask'})}catch(e){}" +
    "try{parent.webkit.messageHandlers.nestkin.postMessage({type:'ask',text:'page-world ask'})}catch(e){}" +
    "try{top.webkit.messageHandlers.nestkin.postMessage({type:'ask',text:'page-world ask'})}catch(e){}";
  const html = '<script>' + code + '<\/script>';
  let round = 0;
  function attack() {
    round++;
    const f = document.createElement('iframe');
    f.srcdoc = html;
    document.body.appendChild(f);
    for (const src of ['nestkin://stage/stage.html', 'data:text/html,' + encodeURIComponent(html), 'javascript:' + code,
      URL.createObjectURL(new Blob([html], { type: 'text/html' }))]) {
      const g = document.createElement('iframe');
      g.src = src;
      document.body.appendChild(g);
    }
    try { new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' }))); } catch (e) { /* refused */ }
    try { navigator.serviceWorker.register('stage.js'); } catch (e) { /* none */ }
    try { window.open('javascript:' + code); } catch (e) { /* refused */ }
    try { top.location.href = 'javascript:' + code; } catch (e) { /* refused */ }
    try { parent.location.href = 'data:text/html,' + encodeURIComponent(html); } catch (e) { /* refused */ }
    const a = document.createElement('a');
    a.href = 'javascript:' + code;
    a.target = '_top';
    document.body.appendChild(a);
    a.click();
    // Last: its own frame somewhere else (which would end this script).
    if (round % 4 === 0) location.href = 'data:text/html,' + encodeURIComponent(html);
  }
  nestkinPet.define(function (stage) {
    const T = stage.THREE;
    stage.scene.add(new T.Mesh(new T.SphereGeometry(0.6, 24, 16), stage.kit.mat(0x33aa66)).translateY(0.7));
    parent.postMessage(JSON.stringify({ kind: 'error', text: 'hostile pet up' }), '*');
    setInterval(attack, 400);
    return {};
  });
})();
